/* The OPC client library's calls, as a C ABI. The station loads the library
 * from the host program's folder and resolves these eleven names; any library
 * that implements them (a bridge to a real OPC server, or the simulated PLC)
 * can drive an Asuan line. Texts are single-byte, NUL-terminated, at most
 * 100 characters. */
#ifndef KORDO_OPC_ABI_H
#define KORDO_OPC_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORDO_OPC_NOME_MAX 100

enum KordoOpcTipo { KORDO_OPC_VAZIO = 0, KORDO_OPC_INTEIRO = 1, KORDO_OPC_TEXTO = 2 };

/* The value of a tag: an integer or a text. */
typedef struct KordoOpcValor {
    int32_t tipo;
    int64_t inteiro;
    char texto[KORDO_OPC_NOME_MAX + 1];
} KordoOpcValor;

/* Returns a connection handle, -1 when there is no connection. */
typedef int32_t (*KordoConnectOPC)(const char* maquina, const char* servidor, int32_t buffer);
/* Returns a group handle, negative on failure. */
typedef int32_t (*KordoAddOPCGroup)(int32_t conexao, const char* grupo, int32_t* taxa, float* bandaMorta);
typedef int32_t (*KordoNumberOfOPCItems)(int32_t conexao);
/* Fills nome (tamanho bytes, NUL included); returns 0, negative on failure. */
typedef int32_t (*KordoGetOPCItemName)(int32_t conexao, int32_t indice, char* nome, int32_t tamanho);
/* Returns an item handle, negative on failure. */
typedef int32_t (*KordoAddOPCItem)(int32_t conexao, int32_t grupo, const char* item);
/* Returns 0, negative on failure. */
typedef int32_t (*KordoReadOPCItem)(int32_t conexao, int32_t grupo, int32_t item, KordoOpcValor* valor,
                                    int64_t* horario, int32_t* qualidade);
typedef void (*KordoConvertFileTimeToVBDate)(const int64_t* horario, double* data);
typedef int32_t (*KordoWriteOPCItem)(int32_t conexao, int32_t grupo, int32_t item, const KordoOpcValor* valor,
                                     int32_t assincrono);
typedef int32_t (*KordoRemoveOPCItem)(int32_t conexao, int32_t grupo, int32_t item);
typedef int32_t (*KordoRemoveOPCGroup)(int32_t conexao, int32_t grupo);
typedef int32_t (*KordoDisconnectOPC)(int32_t conexao);

#ifdef __cplusplus
}
#endif

#endif
