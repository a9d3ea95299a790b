// A second program on a shared folder for the component tests. It opens a table through a database
// and a table component, then reads one command per line on standard input and answers each with
// one line: "ok <text>" or "error <exception class>: <message>".
//
//   open DIR TABLE      -> connects a database on DIR and opens TABLE
//   first | next | last | refresh | edit | post | cancel | append | delete
//   set FIELD TEXT      -> the field takes the text (the rest of the line)
//   get FIELD           -> the field's text
//   goto NAME           -> first record whose Name field is NAME
//   count               -> the number of records, walked from the first
//   addmany PREFIX N    -> appends N records named PREFIX1 .. PREFIXN (Dept 1 .. N), each posted
//                          on its own; prints "posted K" after each post and answers "ok N"
//   asuser              -> the program drops the super-user's rights (who may write any file) and
//                          goes on as an ordinary user
//   canwrite PATH       -> "yes" when this program may write PATH, "no" when it may only read it,
//                          "unreadable" when it may not even read it
//   exit
//   quit                -> ends the program with its components still open, kept in an object of
//                          static storage that is destroyed only after main returns
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"

namespace {
// Made before main, so destroyed after everything the engine makes on first use.
std::unique_ptr<TComponent> KeptToTheEnd;
}  // namespace

int main() {
  NoLockerThread = true;
  std::unique_ptr<TComponent> Owner(new TComponent(nullptr));
  TVmxTable* Table = nullptr;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Cmd;
    In >> Cmd;
    if (Cmd == "exit") break;
    if (Cmd == "quit") {
      KeptToTheEnd = std::move(Owner);
      return 0;
    }
    std::string Answer;
    try {
      if (Cmd == "asuser") {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) throw Exception("cannot drop rights");
      } else if (Cmd == "canwrite") {
        std::string Path;
        In >> Path;
        Answer = access(Path.c_str(), W_OK) == 0 ? "yes" : access(Path.c_str(), R_OK) == 0 ? "no" : "unreadable";
      } else if (Cmd == "open") {
        std::string Dir, Name;
        In >> Dir >> Name;
        auto* Db = new TVmxDatabase(Owner.get());
        Db->SetName("HelperDb");
        Db->SetLocation(Dir);
        Table = new TVmxTable(Owner.get());
        Table->SetDatabaseName("HelperDb");
        Table->SetTableName(Name);
        Table->Open();
      } else if (!Table) {
        throw Exception("no table");
      } else if (Cmd == "first") {
        Table->First();
      } else if (Cmd == "next") {
        Table->Next();
      } else if (Cmd == "last") {
        Table->Last();
      } else if (Cmd == "refresh") {
        Table->Refresh();
      } else if (Cmd == "edit") {
        Table->Edit();
      } else if (Cmd == "append") {
        Table->Append();
      } else if (Cmd == "post") {
        Table->Post();
      } else if (Cmd == "delete") {
        Table->Delete();
      } else if (Cmd == "cancel") {
        Table->Cancel();
      } else if (Cmd == "set") {
        std::string Field, Text;
        In >> Field;
        std::getline(In >> std::ws, Text);
        Table->FieldByName(Field)->SetAsString(Text);
      } else if (Cmd == "get") {
        std::string Field;
        In >> Field;
        Answer = Table->FieldByName(Field)->AsString();
      } else if (Cmd == "count") {
        int N = 0;
        for (Table->First(); !Table->Eof(); Table->Next()) ++N;
        Answer = std::to_string(N);
      } else if (Cmd == "addmany") {
        std::string Prefix;
        int N = 0;
        In >> Prefix >> N;
        for (int I = 1; I <= N; ++I) {
          Table->Append();
          Table->FieldByName("Name")->SetAsString(Prefix + std::to_string(I));
          Table->FieldByName("Dept")->SetAsInteger(I);
          Table->Post();
          std::cout << "posted " << I << std::endl;
        }
        Answer = std::to_string(N);
      } else if (Cmd == "goto") {
        std::string Name;
        std::getline(In >> std::ws, Name);
        Table->First();
        while (!Table->Eof() && Table->FieldByName("Name")->AsString() != Name) Table->Next();
        if (Table->Eof()) throw Exception("not found");
      } else {
        throw Exception("unknown command");
      }
      std::cout << "ok " << Answer << std::endl;
    } catch (const Exception& E) {
      std::cout << "error " << E.ClassName() << ": " << E.Message << std::endl;
    }
  }
  Owner.reset();
  return 0;
}
