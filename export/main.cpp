// katalog-export: the harvested catalogue out to CSV, XLSX and picture folders.

#include "export/command_line.h"
#include "export/exporter.h"

int main(int argc, char** argv) {
    return katalog_export::Main(katalog_export::CommandLine(argc, argv));
}
