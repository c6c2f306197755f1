/*
 * Listens on the loopback address and collects what clients send, on a background thread that
 * alone handles the open connections. Bytes stay private to that thread until the peer closes or a
 * read fails; only then do they move to m_trabalhos, which m_mutex guards and m_cv announces. The
 * destructor wakes the thread through a pipe and joins it before closing the descriptors it polls.
 */
#pragma once
// A raw TCP label printer for tests: keeps the bytes of every connection as
// one job. It can refuse to read, as a printer that stopped mid-job.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kordo::test {

class SinkImpressora {
public:
    explicit SinkImpressora(bool ler = true, int porta = 0) : m_ler(ler)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(porta));
        const int sim = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        // Port 0 lets the kernel choose, so the address is read back to learn the real number.
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_porta = ntohs(a.sin_port);
        ::pipe(m_parar);
        // Started last, once the sockets and the pipe it polls exist.
        m_thread = std::thread([this] { rodar(); });
    }
    ~SinkImpressora()
    {
        ::write(m_parar[1], "x", 1);
        m_thread.join();
        ::close(m_fd);
        ::close(m_parar[0]);
        ::close(m_parar[1]);
    }
    int porta() const { return m_porta; }
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(m_porta); }

    // Waits until n jobs have ended (their connection closed); the jobs so far.
    std::vector<QByteArray> aguardar(size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        // A timeout is not an error: the caller gets fewer than n jobs and has to check the size.
        m_cv.wait_for(lock, limite, [&] { return m_trabalhos.size() >= n; });
        return m_trabalhos;
    }
    std::vector<QByteArray> trabalhos()
    {
        std::lock_guard lock(m_mutex);
        return m_trabalhos;
    }

private:
    void rodar()
    {
        std::vector<std::pair<int, QByteArray>> abertas;
        for (;;) {
            std::vector<pollfd> fds{{m_parar[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
            // With m_ler false, connections are accepted but not read, so the socket buffers fill
            // and the sender stalls.
            if (m_ler)
                for (auto& c : abertas) fds.push_back({c.first, POLLIN, 0});
            ::poll(fds.data(), nfds_t(fds.size()), -1);
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) abertas.emplace_back(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC), QByteArray());
            // Entry i belongs to abertas[i - 2], after the pipe and the listener. A connection
            // accepted in this round has no entry yet and is read in the next one.
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto& c = abertas[i - 2];
                char buf[65536];
                const ssize_t r = ::read(c.first, buf, sizeof buf);
                if (r > 0) { c.second.append(buf, r); continue; }
                ::close(c.first);
                {
                    std::lock_guard lock(m_mutex);
                    m_trabalhos.push_back(c.second);
                }
                m_cv.notify_all();
                // Only marked here and erased after the loop, because erasing now would shift the
                // i - 2 mapping.
                c.first = -1;
            }
            std::erase_if(abertas, [](const auto& c) { return c.first < 0; });
        }
        for (auto& c : abertas) ::close(c.first);
    }

    bool m_ler;
    int m_fd = -1;
    int m_porta = 0;
    int m_parar[2]{-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<QByteArray> m_trabalhos;
};

} // namespace kordo::test
