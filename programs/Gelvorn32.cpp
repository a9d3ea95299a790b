// The receptionist program.
#include "receptionist/Abrelo.h"

int main(int argc, char** argv) { return receptionist::AbreloMain(argc, argv); }
