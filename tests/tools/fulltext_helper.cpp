// A program of its own that adds documents to a keyword-indexed table, for the multi-process tests
// of the keyword index.
//
//   fulltext_helper add DIR FIRST COUNT ID   appends COUNT documents titled "shared wN" (N from
//                                            FIRST) to DIR/Docs.dat and adds each to the index in
//                                            DIR/Keywords.dat and DIR/Links.rel; prints
//                                            "done <failures>"
// ID is the connection id of the process (each process a different one).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxRelation.h"
#include "framework/os/System.h"
#include "tests/support/RelationTestSupport.h"

using namespace reltest;

int main(int argc, char** argv) {
  if (argc != 6 || std::string(argv[1]) != "add") return 2;
  const std::string dir = argv[2];
  const int first = std::atoi(argv[3]), count = std::atoi(argv[4]);
  TSession s(1, std::atoi(argv[5]));
  TVmxRelation* tables[3] = {};
  const char* names[3] = {"Docs.dat", "Keywords.dat", "Links.rel"};
  for (int t = 0; t < 3; ++t) {
    SmallInt res = 0;
    tables[t] = s.Open(dir + names[t], &res);
    if (tables[t] == nullptr) {
      std::printf("open failed: %s %d %s\n", names[t], int(res), s.Services.LastErrorText.c_str());
      return 1;
    }
  }
  TVmxRelation *docs = tables[0], *keywords = tables[1], *links = tables[2];
  std::string fields;
  fields += char(185);
  fields += char(docs->Slot);
  fields += char(2);
  fields += char(0);
  int failures = 0;
  for (int n = first; n < first + count; ++n) {
    docs->DataFile->ClearRecord();
    docs->DrawAutoIncValue();
    docs->DataFile->SetColumnString(docs->RecordBuffer(), 2, "shared w" + std::to_string(n));
    if (docs->AppendRecord(true, 0) != 0 ||
        FullTextScanRecord(docs->Handle(), fields, links->Handle(), 0, 0, 0, 0, nullptr, 0, 4, "",
                           keywords->Handle()) != 0)
      ++failures;
  }
  std::printf("done %d\n", failures);
  return 0;
}
