// TCustomConnection: the base of database connection components. Open/Close set Connected,
// which runs the Before/After events around DoConnect/DoDisconnect; data sets register as clients.
#pragma once

#include <functional>
#include <vector>

#include "framework/db/DB.h"

class TDataSet;

using TConnectChangeEvent = std::function<void(TObject* Sender, bool Connecting)>;

class TCustomConnection : public TComponent {
  FW_CLASS(TCustomConnection, TComponent)
 public:
  explicit TCustomConnection(TComponent* AOwner);
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The registered clients that are data sets.
  Integer DataSetCount() const;
  TDataSet* DataSets(Integer Index) const;
  // A client hears of connects and disconnects through Event (when given).
  virtual void RegisterClient(TObject* Client, TConnectChangeEvent Event = {});
  virtual void UnRegisterClient(TObject* Client);
  bool LoginPrompt = false;

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void SendConnectEvent(bool Connecting);
  void Loaded() override;

 private:
  struct Client {
    TObject* Object;
    TConnectChangeEvent Event;
  };
  std::vector<Client> FClients;
  bool FStreamedConnected = false;
};
