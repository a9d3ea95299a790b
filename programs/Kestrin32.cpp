// The individual-user program.
#include "individual/Kestrin1.h"

int main(int argc, char** argv) { return individual::Kestrin1(argc, argv); }
