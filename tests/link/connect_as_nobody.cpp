// Becomes the user "nobody", connects to 127.0.0.1:PORT, sends a fill request and prints, in
// hex, every byte it receives until the server closes or a second passes.
//   connect_as_nobody PORT ADDRESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || setgid(65534) != 0 || setuid(65534) != 0)
        return 2;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
        return 3;
    const std::string request = std::string("URL:") + argv[2] + "\r\n";
    if (write(fd, request.data(), request.size()) < 0) {
        // The server may have closed already; what it sent is what counts.
    }
    pollfd p{fd, POLLIN, 0};
    char buffer[512];
    while (poll(&p, 1, 1000) > 0) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            std::printf("%02x", static_cast<unsigned char>(buffer[i]));
    }
    std::printf("\n");
    return 0;
}
