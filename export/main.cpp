// katalog-export: the harvested catalogue out to CSV, XLSX and picture folders.

#include "export/exporter.h"

int main(int argc, char** argv) {
    return katalog_export::Main(std::vector<std::string>(argv + 1, argv + argc));
}
