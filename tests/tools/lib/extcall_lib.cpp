// Procedures for the tests of the script's calls into outside libraries.
#include <cstring>
#include <stdexcept>

extern "C" {

// A real result, an integer by reference, a real by value.
double ScaleCount(int* Count, double Factor) {
  *Count += 1;
  return Factor * *Count;
}

int TextLength(const char* S) { return static_cast<int>(std::strlen(S)); }

// Integers and reals in turn: each kind keeps its own order.
int SumMixed(int A, double B, int C, double D, int E) { return A + static_cast<int>(B) + C + static_cast<int>(D) + E; }

void AddTo(double* X, double Y) { *X += Y; }

void Raise() { throw std::runtime_error("raised in the library"); }
}
