#include "window/lifecycle.h"

int main(int argc, char** argv) {
    return window::RunProgram(argc, argv);
}
