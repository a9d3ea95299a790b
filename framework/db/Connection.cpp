/*
 * Runs the connect and disconnect sequence of a connection and keeps the list of clients told
 * about it. SetConnected puts the descendant's DoConnect or DoDisconnect between the Before and
 * After events and has SendConnectEvent tell the clients. A request to connect made during loading
 * is kept in FStreamedConnected until Loaded repeats it.
 */
#include "framework/db/Connection.h"

#include <algorithm>

#include "framework/db/DataSet.h"

TCustomConnection::TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TCustomConnection::~TCustomConnection() {
  // A descendant disconnects in its own destructor (DoDisconnect is its own); the clients only
  // forget this connection.
  FClients.clear();
}

void TCustomConnection::SetConnected(bool Value) {
  // Just a connect waits for Loaded; setting false while loading takes the normal path below.
  if (ComponentState().Contains(csLoading) && Value) {
    FStreamedConnected = true;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients hear of a disconnect before DoDisconnect and of a connect after DoConnect, so both
    // times the connection is still up.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) {
    // Reset first, so a connect that raises is not tried again by a later Loaded.
    FStreamedConnected = false;
    SetConnected(true);
  }
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
  // Iterates over a copy, because a handler may register or unregister clients and so invalidate
  // iterators into FClients.
  std::vector<Client> clients = FClients;
  for (const Client& c : clients)
    if (c.Event) c.Event(this, Connecting);
}

void TCustomConnection::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
  // A repeated registration is ignored; the Event given first stays.
  for (const auto& c : FClients)
    if (c.Object == Client) return;
  FClients.push_back({Client, std::move(Event)});
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(), [&](const auto& c) { return c.Object == Client; }),
                 FClients.end());
}

Integer TCustomConnection::DataSetCount() const {
  Integer n = 0;
  for (const auto& c : FClients)
    if (dynamic_cast<TDataSet*>(c.Object)) ++n;
  return n;
}

TDataSet* TCustomConnection::DataSets(Integer Index) const {
  Integer n = 0;
  for (const auto& c : FClients)
    if (auto* ds = dynamic_cast<TDataSet*>(c.Object)) {
      // n counts data sets alone: with clients (other, A, B), Index 1 gives B.
      if (n == Index) return ds;
      ++n;
    }
  throw EListError(Format("List index out of bounds (%d)", {Index}));
}
