#include <csignal>
#include <string>
#include <vector>

#include "app.hpp"

int main(int argc, char** argv) {
    // A closed pipe on standard output then fails the write, which is reported, instead of
    // ending the process silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit fails the write ("File too large") rather than killing the
    // process and leaving its temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return trassel::run_trassel(args);
}
