/*
 * Keeps the ownership tree of components and the item lists of collections, and tells interested
 * objects when either changes. A component joins its owner in its constructor and leaves in its
 * destructor; InsertComponent links first and then sends opInsert, while RemoveComponent sends
 * opRemove first and then unlinks. FListeners is the part of FComponents that wants such news, so
 * a change to what WantsOwnerNews reads has to be followed by UpdateListening. Collection items
 * work alike: their constructor and destructor go through SetCollection, which calls InsertItem or
 * RemoveItem, and FUpdateCount holds back Update while it is above zero.
 */
#include "framework/rtl/Components.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/TypInfo.h"

namespace {

[[noreturn]] void ListIndexError(Integer Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The lists hold each pointer once. The search starts at the end: components and items usually
// leave last first (an owner freeing what it owns, a list cleared), which makes that O(1).
template <class T>
void EraseOne(std::vector<T*>& v, T* p) {
  // base() of a reverse iterator points one past the element it stands for, hence the std::next:
  // for b in {a, b, c}, it.base() is at c and std::next(it).base() at b. A pointer that is not in
  // the list changes nothing, which RemoveNotification relies on.
  auto it = std::find(v.rbegin(), v.rend(), p);
  if (it != v.rend()) v.erase(std::next(it).base());
}

// Every component publishes its Name and Tag, so stored descriptions can set them by name.
const bool gComponentPropsRegistered = [] {
  // Name is set through SetName, so a stored name meets the same identifier and uniqueness checks
  // as one set in code; Tag has no checks and is bound to its field.
  TPublisher<TComponent>()
      .Prop("Name", tkLString, [](TComponent& c) { return Variant(c.Name()); },
            [](TComponent& c, const Variant& v) { c.SetName(v.AsString()); })
      .Field("Tag", &TComponent::Tag);
  return true;
}();

}  // namespace

// The ranges are spelled out, so the locale plays no part and bytes above 127 are refused. "_1"
// passes; "1a" and "a-b" do not.
bool IsValidIdent(const std::string& Ident) {
  if (Ident.empty()) return false;
  auto alpha = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(Ident[0])) return false;
  for (unsigned char c : Ident)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// ---- TPersistent ----

void TPersistent::Assign(TPersistent* Source) {
  if (Source)
    Source->AssignTo(this);
  else
    AssignError(nullptr);
}

// Reached when neither the target's Assign nor the source's AssignTo knows the pair. The error is
// raised on Dest, so that Dest's class becomes the "to a" half of the message.
void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  std::string sourceName = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

std::string TPersistent::GetNamePath() const { return ClassName(); }

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner) {
  // Only the TComponent part exists here, so virtual calls on this component reach the base
  // versions, and its name is still empty and cannot clash.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone who asked to hear of our end. Each receiver's Notification removes the link in
  // both directions (RemoveFreeNotification), so take the entry out first and loop until empty.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The link just taken out may have been the last reason to hear the owner's news, so
    // FListeners is brought up to date before the handler runs.
    UpdateListening();
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // When the owner's DestroyComponents is freeing this component it has already unlinked it, so
  // FOwner is null here and the owner is not called again.
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(Integer Index) const {
  if (Index < 0 || Index >= ComponentCount()) ListIndexError(Index);
  return FComponents[static_cast<size_t>(Index)];
}

Integer TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // Unnamed components have an empty FName, so without this test the first of them would match and
  // ValidateRename would refuse a second unnamed component.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameName(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  if (AComponent->WantsOwnerNews()) {
    FListeners.push_back(AComponent);
    AComponent->FListening = true;
  }
  // Only the step from no components to one can change WantsOwnerNews for this component; Remove
  // has the mirror case when the list becomes empty.
  if (FComponents.size() == 1) UpdateListening();
}

void TComponent::Remove(TComponent* AComponent) {
  AComponent->FOwner = nullptr;
  EraseOne(FComponents, AComponent);
  if (AComponent->FListening) {
    EraseOne(FListeners, AComponent);
    AComponent->FListening = false;
  }
  if (FComponents.empty()) UpdateListening();
}

void TComponent::SetHearsOwnerNews(bool Value) {
  FHearsOwnerNews = Value;
  UpdateListening();
}

void TComponent::UpdateListening() {
  if (!FOwner) return;
  const bool want = WantsOwnerNews();
  if (want == FListening) return;
  auto& listeners = FOwner->FListeners;
  if (!want) {
    EraseOne(listeners, this);
  } else if (FOwner->FComponents.back() == this) {
    // The last component belongs behind all present listeners, so no walk is needed.
    listeners.push_back(this);
  } else {
    // In the owner's order: after the listeners that come before this component.
    size_t at = 0;
    // With components A, B, C, D and listeners A and D, a C that starts to listen counts only A
    // before it and goes in at 1, giving A, C, D.
    for (TComponent* c : FOwner->FComponents) {
      if (c == this) break;
      if (c->FListening) ++at;
    }
    listeners.insert(listeners.begin() + static_cast<std::ptrdiff_t>(at), this);
  }
  FListening = want;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // Both checks may throw, so they run before any list is touched: a refused component stays with
  // its present owner.
  AComponent->ValidateContainer(this);
  ValidateRename(AComponent, "", AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::ValidateContainer(TComponent* AComponent) { AComponent->ValidateInsert(this); }

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // Read afresh each round, because a destructor may free or add other components. Unlinking
    // before the delete leaves FOwner null, so the destructor does not call back into this list.
    TComponent* instance = FComponents.back();
    // A component that takes part in free notifications leaves through RemoveComponent, so the
    // others hear of it; the rest are just taken off the list.
    if (instance->FComponentState.Contains(csFreeNotification))
      RemoveComponent(instance);
    else
      Remove(instance);
    delete instance;
  }
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  // Names are unique among siblings, so the owner judges the rename. Without an owner the base
  // check has nothing to compare, but an override of ValidateRename still gets its say.
  if (FOwner)
    FOwner->ValidateRename(this, FName, NewName);
  else
    ValidateRename(nullptr, FName, NewName);
  FName = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // A rename that only changes case keeps the name; a component being inserted (not yet ours) must
  // not clash either, so FindComponent stays unambiguous.
  bool renamingOwn = AComponent && AComponent->FOwner == this && !SameName(CurName, NewName);
  bool inserting = AComponent && AComponent->FOwner != this;
  if ((renamingOwn || inserting) && FindComponent(NewName))
    throw EComponentError("A component named " + NewName + " already exists");
}

std::string TComponent::GetNamePath() const { return FName; }

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  if (SetChildren)
    for (TComponent* c : FComponents) c->SetDesigning(Value, true);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // Overrides need to call this base version: otherwise a freed component stays in FFreeNotifies
  // and this component's destructor would call it.
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Pass the news to the owned components, last first; a handler may free components, so index
  // against the current size each time. Those that want no news (SetHearsOwnerNews) would do
  // nothing with it and are not in FListeners.
  for (size_t i = FListeners.size(); i-- > 0;) {
    // If the handler at index 4 leaves only two listeners, indexes 3 and 2 are skipped and the
    // walk goes on at 1.
    if (i >= FListeners.size()) continue;
    FListeners[i]->Notification(AComponent, Operation);
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Components with the same owner get each other's news through that owner, so a link is stored
  // only across owners or without one. The call back from the other side ends the recursion, since
  // it finds the entry already there.
  if (!FOwner || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
      UpdateListening();
      AComponent->FreeNotification(this);
    }
  }
  // Set even when no link was stored, so that DestroyComponents takes this component out through
  // RemoveComponent and its siblings hear of it.
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  EraseOne(FFreeNotifies, AComponent);
  if (FFreeNotifies.empty()) UpdateListening();
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::SetLoadingRecursive() {
  FComponentState.Include(csLoading);
  for (TComponent* c : FComponents) c->SetLoadingRecursive();
}

void TComponent::CallLoadedRecursive() {
  Loaded();
  // Loaded may create components; a snapshot keeps the walk to those loaded from the description.
  std::vector<TComponent*> owned = FComponents;
  // An earlier Loaded may have freed a component of the snapshot, so its pointer is looked up in
  // the current list before it is used.
  for (TComponent* c : owned)
    if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) c->CallLoadedRecursive();
}

void TComponent::BeginLoading() { SetLoadingRecursive(); }

void TComponent::EndLoading() { CallLoadedRecursive(); }

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

// The derived part is gone by now, so this runs TCollectionItem's own SetCollection even where a
// class overrides it.
TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* Value) {
  if (FCollection == Value) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

Integer TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  // Removing or moving other items can make the hint stale; the slot then holds another item and
  // the search below renews the hint.
  if (FIndexHint >= 0 && static_cast<size_t>(FIndexHint) < items.size() && items[static_cast<size_t>(FIndexHint)] == this)
    return FIndexHint;
  auto it = std::find(items.begin(), items.end(), this);
  if (it == items.end()) return -1;
  FIndexHint = static_cast<Integer>(it - items.begin());
  return FIndexHint;
}

void TCollectionItem::SetIndex(Integer Value) {
  Integer cur = Index();
  if (cur < 0 || cur == Value) return;
  auto& items = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<Integer>(items.size())) ListIndexError(Value);
  // Value is the position after the move: in {A, B, C, D}, moving A to 2 leaves {B, C, D} and then
  // gives {B, C, A, D}.
  items.erase(items.begin() + cur);
  items.insert(items.begin() + Value, this);
  FIndexHint = Value;
  // Tested anew rather than just cleared, so moving an item back into place lets FindItemID search
  // by halves again.
  FCollection->FInIDOrder = std::is_sorted(items.begin(), items.end(),
                                           [](const TCollectionItem* a, const TCollectionItem* b) { return a->FID < b->FID; });
  Changed(true);
}

std::string TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const std::string& Value) {
  (void)Value;
  Changed(false);
}

std::string TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Changed(AllItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

// ---- TCollection ----

TCollection::TCollection(TCollectionItemClass ItemClass) : FItemClass(std::move(ItemClass)) {}

TCollection::~TCollection() {
  // No Update notifications while the collection goes away.
  FUpdateCount = 1;
  while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::Add() {
  if (!FItemClass.Create) throw EInvalidOperation("Collection has no item class");
  // The item's constructor enters it in FItems through SetCollection, so it must not be added here
  // as well.
  return FItemClass.Create(this);
}

TCollectionItem* TCollection::Insert(Integer Index) {
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(Integer Index) {
  TCollectionItem* item = Items(Index);
  // Sent while the item is still whole. The cnExtracting that follows comes from its destructor,
  // when only the TCollectionItem part is left; Clear sends just that one.
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) delete FItems.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) ListIndexError(Index);
  return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::FindItemID(Integer ID) const {
  if (FInIDOrder) {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), ID,
                               [](const TCollectionItem* item, Integer id) { return item->FID < id; });
    // lower_bound stops at the first ID not below the wanted one: among IDs 0, 2, 5 a search for 3
    // lands on 5, and this test turns that into nullptr.
    return it != FItems.end() && (*it)->FID == ID ? *it : nullptr;
  }
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TCollection*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    // The copies are made by this collection's own factory and get new IDs; the source's IDs are
    // not taken over.
    for (TCollectionItem* item : src->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TCollection::GetNamePath() const {
  TPersistent* owner = GetOwner();
  if (!owner) return ClassName();
  std::string ownerPath = owner->GetNamePath();
  if (ownerPath.empty()) return ClassName();
  return ownerPath + "." + PropName;
}

void TCollection::Update(TCollectionItem* Item) {
  if (OnUpdate) OnUpdate(this, Item);
}

void TCollection::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  (void)Item;
  (void)Action;
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Changed(TCollectionItem* Item) {
  if (FUpdateCount == 0) Update(Item);
}

void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.push_back(Item);
  Item->FCollection = this;
  Item->FID = FNextID++;
  // The item is fully linked, with its ID and index hint, before Notify and Changed let handlers
  // look at it.
  Item->FIndexHint = static_cast<Integer>(FItems.size()) - 1;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  Notify(Item, cnExtracting);
  EraseOne(FItems, Item);
  // An empty list is in order again, and later items get higher IDs, so earlier moves no longer
  // matter.
  if (FItems.empty()) FInIDOrder = true;
  Item->FCollection = nullptr;
  Changed();
}
