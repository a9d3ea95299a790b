// A second program on a shared folder for the session tests. It opens one table through its own
// engine session and a table browser, then reads one command per line on standard input and answers
// each with one line "<result> <extra>".
//
//   open DIR TABLE [PW]   -> 0 and the handle, or the open's error; with PW a password callback
//                            answers PW whenever the table asks for its password
//   goto N                -> the browser's GoToRecNo
//   edit | postedit | canceledit -> the browser's result
//   set FIELD TEXT        -> 0; the field of the browser's row takes the text
//   get FIELD             -> 0 and the field's text as a number
//   delete                -> the browser's DeleteCurrent
//   lockwrite | unlockwrite -> the relation's table write lock
//   count                 -> the record count
//   rights                -> the rights the table was opened with
//   asuser                -> 0 once the program runs as an ordinary user (it drops the rights of
//                            the super-user, who may write any file whatever its permissions)
//   canwrite PATH         -> 1 when this program may write PATH, 0 when it may only read it, 2 when
//                            it may not even read it
//   appendloop DIR TABLE FIELD START STOP
//                         -> keeps opening TABLE in DIR through a session of its own, appending one
//                            record whose FIELD holds the next number from START and closing the
//                            table again, until the file STOP exists; one line "1 N" for every
//                            record whose append reported success, then "0 COUNT"
//   exit
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"

int main() {
  NoLockerThread = true;
  TVmxSession* session = nullptr;
  std::unique_ptr<TVmxBrowser> browser;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    long long result = 0, extra = 0;
    if (cmd == "exit") break;
    if (cmd == "asuser") {
      if (geteuid() == 0) result = setgid(65534) == 0 && setuid(65534) == 0 ? 0 : -1;
      extra = geteuid();
    } else if (cmd == "canwrite") {
      std::string path;
      in >> path;
      result = access(path.c_str(), W_OK) == 0 ? 1 : access(path.c_str(), R_OK) == 0 ? 0 : 2;
    } else if (cmd == "open") {
      std::string dir, table, password;
      in >> dir >> table >> password;
      browser.reset();
      const SmallInt n = SessionList().NewSession();
      session = SessionByNumber(n);
      session->SetLocation(dir);
      if (!password.empty())
        session->PasswordCallback = [password](SmallInt, const std::string&, std::string& Password,
                                               Integer& Key) -> SmallInt {
          Password = password;
          Key = 0;
          return 0;
        };
      result = session->OpenDatabase(n);
      if (result == 0) {
        const TRelationHandle h = session->OpenTable(table, "", false, 0x00FF, 0);
        if (h < 0) {
          result = h;
        } else {
          extra = h;
          browser = std::make_unique<TVmxBrowser>(session, TVmxSession::SlotOfHandle(h));
          browser->RegisterHandle();
          browser->Open();
          browser->DefineColumns("", "");
        }
      }
    } else if (cmd == "appendloop") {
      std::string dir, table, field, stop;
      long long next = 0;
      in >> dir >> table >> field >> next >> stop;
      const SmallInt n = SessionList().NewSession();
      TVmxSession* writer = SessionByNumber(n);
      writer->SetLocation(dir);
      result = writer->OpenDatabase(n);
      while (result == 0 && !std::filesystem::exists(stop)) {
        const TRelationHandle h = writer->OpenTable(table, "", false, 0x00FF, 0);
        if (h < 0) {
          // In use or being replaced: try again.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        const Byte slot = TVmxSession::SlotOfHandle(h);
        TVmxRelation* r = writer->RelationOfSlot(slot);
        TVmxDataFile& d = *r->DataFile;
        d.ClearRecord();
        r->DrawAutoIncValue();
        const int f = d.FindField(field);
        if (f > 0 && d.SetFieldText(d.RecordBuffer.data(), f, std::to_string(next)) == 0 &&
            r->AppendRecord(true, 0) == 0) {
          std::cout << "1 " << next << std::endl;
          ++next;
          ++extra;
        }
        writer->CloseRelation(slot, false);
        // A pause between rounds lets a connection that needs the table alone get it now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
      SessionList().FreeSession(n);
    } else if (!browser) {
      result = -9999;
    } else if (cmd == "goto") {
      Integer n = 0;
      in >> n;
      result = browser->GoToRecNo(n);
    } else if (cmd == "edit") {
      result = browser->Edit();
      extra = -session->Services->LastError;
    } else if (cmd == "postedit") {
      result = browser->PostEdit();
    } else if (cmd == "canceledit") {
      result = browser->CancelEdit();
    } else if (cmd == "set") {
      std::string field, text;
      in >> field >> text;
      TVmxDataFile& d = *browser->Relation()->DataFile;
      result = d.SetFieldText(browser->Row.data(), d.FindField(field), text);
    } else if (cmd == "get") {
      std::string field, text;
      in >> field;
      result = browser->GetFieldText(field, 255, text);
      extra = std::atoll(text.c_str());
    } else if (cmd == "delete") {
      result = browser->DeleteCurrent();
    } else if (cmd == "lockwrite") {
      result = browser->Relation()->LockWrite();
    } else if (cmd == "unlockwrite") {
      result = browser->Relation()->UnlockWrite();
    } else if (cmd == "rights") {
      result = browser->Relation()->Rights;
    } else if (cmd == "count") {
      browser->CheckTablesForChanges();
      result = browser->RecordCount();
    } else {
      result = -9998;
    }
    std::cout << result << " " << extra << std::endl;
  }
  browser.reset();
  if (session != nullptr) SessionList().FreeSession(session->Number());
  return 0;
}
