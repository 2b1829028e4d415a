#include "app/application.h"

int main(int argc, char** argv) {
    return virlok::RunApplication(argc, argv, [] { return virlok::makeSystemHidBackend(); });
}
