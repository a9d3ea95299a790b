// Fuzzes the database layer's reader of filter-expression blocks: the input is a block as the text
// filter compiler writes it. It is decoded into a condition tree and every constant's BCD digits
// are read. A refusal is fine; reading outside the block, a loop, a hang or a crash is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/dataset/DBTables.h"

namespace {

void Walk(const TFilterCondNode& N, int Depth) {
  if (Depth > 1000) std::abort();
  if (N.Kind == TFilterCondNode::fnOperator && (!N.Left || !N.Right)) std::abort();
  if (N.Kind == TFilterCondNode::fnConstant && N.DataType == 8 && N.Data.size() >= static_cast<size_t>(BcdSize)) {
    double Value;
    BcdToFloat(N.Data.data(), Value);
  }
  if (N.Left) Walk(*N.Left, Depth + 1);
  if (N.Right) Walk(*N.Right, Depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Byte> Block(data, data + size);
  try {
    Walk(*DecodeFilterBlock(Block), 0);
  } catch (const EDatabaseError&) {
  }
  return 0;
}
