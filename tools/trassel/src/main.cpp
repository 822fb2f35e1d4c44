#include <iostream>

#include "tarvel_routing/support/log.hpp"

int main() {
    tarvel_routing::log::init_from_env();
    std::cerr << "trassel: not built yet\n";
    return 1;
}
