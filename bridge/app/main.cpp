// padlink: the bridge between the POS front end and the handheld base
// stations. Started by the front end with its window title as command line;
// "--version" alone is the one command line that is not a title.
#include "app/bridge_app.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("padlink %s\n", BACKOFFICE_VERSION);
        return 0;
    }
    return padlink::runBridge(argc, argv);
}
