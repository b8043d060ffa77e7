// rastrel: the desktop program that converts SVG images to PNG images.
#include <exception>
#include <iostream>

#include "app/gui/app_start.h"

int main(int argc, char **argv) {
    try {
        return rastrel::RunRastrel(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "rastrel: " << e.what() << "\n";
        return 1;
    }
}
