#include "app/application.h"

int main(int argc, char** argv) {
    return virlok::runApplication(argc, argv, [] { return virlok::makeSystemHidBackend(); });
}
