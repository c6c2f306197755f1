// Renders each ZPL label file given on the command line to FILE.png beside it.
// Options: --dpmm 8|12|24 (203/300/600 dpi), --largura MM, --altura MM.
import fs from "node:fs";
import { ready } from "zpl-renderer-js";

const args = process.argv.slice(2);
const opcao = (nome, padrao) => {
  const i = args.indexOf(nome);
  if (i < 0) return padrao;
  const v = Number(args[i + 1]);
  args.splice(i, 2);
  if (!Number.isFinite(v) || v <= 0) throw new Error(`${nome}: número inválido`);
  return v;
};
const dpmm = opcao("--dpmm", 8), largura = opcao("--largura", 101.6), altura = opcao("--altura", 76.2);
if (args.length === 0) {
  console.error("uso: zpl-png.sh [--dpmm 8] [--largura MM] [--altura MM] ETIQUETA.zpl...");
  process.exit(2);
}
const { api } = await ready;
let falhas = 0;
for (const arquivo of args) {
  try {
    const zpl = fs.readFileSync(arquivo, "utf8");
    const png = await api.zplToBase64Async(zpl, largura, altura, dpmm);
    fs.writeFileSync(`${arquivo}.png`, Buffer.from(png, "base64"));
    console.log(`${arquivo}.png`);
  } catch (e) {
    falhas++;
    console.error(`${arquivo}: ${e.message ?? e}`);
  }
}
process.exit(falhas ? 1 : 0);
