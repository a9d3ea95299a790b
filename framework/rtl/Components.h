// The framework's persistent-object, component and collection classes.
//
// TComponent owns the components created with it as Owner and frees them, last first, when it is
// freed. C++ runs a derived destructor before the base one, so by the time TComponent's destructor
// frees the owned components the owner is only a TComponent: a class whose owned components must
// go while its own members still exist calls DestroyComponents() at the top of its destructor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TFiler;

class TPersistent : public TObject {
  FW_CLASS(TPersistent, TObject)
 public:
  // Copies Source into this object. The base asks Source to AssignTo this; when nobody knows how,
  // raises EConvertError "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  virtual void Assign(TPersistent* Source);
  // The name an object editor shows: the class name here, refined by components and collections.
  virtual std::string GetNamePath() const;

 protected:
  virtual void AssignTo(TPersistent* Dest);
  // Declares the data the object stores besides its published properties: one
  // Filer->DefineProperty call per such property (framework/rtl/Filer.h). The base has none.
  virtual void DefineProperties(TFiler* Filer) { (void)Filer; }
  virtual TPersistent* GetOwner() const { return nullptr; }
  [[noreturn]] void AssignError(TPersistent* Source);

  friend class TCollection;
  friend class TReader;
  friend class TWriter;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};

// A set of TComponentStateItem.
struct TComponentState {
  unsigned Bits = 0;
  bool Contains(TComponentStateItem i) const { return (Bits >> i) & 1u; }
  void Include(TComponentStateItem i) { Bits |= 1u << i; }
  void Exclude(TComponentStateItem i) { Bits &= ~(1u << i); }
  bool operator==(const TComponentState&) const = default;
};

class TComponent : public TPersistent {
  FW_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TComponent* Components(Integer Index) const;
  // Position of this component in its owner's list (-1 without owner).
  Integer ComponentIndex() const;
  // First owned component with that name (case-insensitive), or nullptr. An empty name finds none.
  TComponent* FindComponent(const std::string& AName) const;

  // Takes AComponent over (removing it from its previous owner) and sends opInsert.
  void InsertComponent(TComponent* AComponent);
  // Sends opRemove and gives AComponent up; it is not freed.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, last first.
  void DestroyComponents();
  // Marks this component and its owned ones csDestroying.
  void Destroying();

  const std::string& Name() const { return FName; }
  // An empty name or a valid identifier ("'%s' is not a valid component name" otherwise), unique
  // among the owner's components ("A component named %s already exists"); both EComponentError.
  virtual void SetName(const std::string& NewName);
  std::string GetNamePath() const override;

  TComponentState ComponentState() const { return FComponentState; }
  // Sets or clears csDesigning on this component and, with SetChildren, its owned components.
  void SetDesigning(bool Value, bool SetChildren = true);

  // Asks AComponent to send this component opRemove when it is freed (and the reverse), for
  // references across owners.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Loading a stored description: BeginLoading sets csLoading on this component and everything it
  // owns (recursively); EndLoading calls Loaded on this component, then on its owned components in
  // order (each before the ones it owns). Loaded clears csLoading.
  void BeginLoading();
  void EndLoading();

  Integer Tag = 0;

  // The components written with this one as its children when Root is stored: Proc is called for
  // each in order. The base has none; controls report their child controls owned by Root.
  using TGetChildProc = std::function<void(TComponent*)>;
  virtual void GetChildren(const TGetChildProc& Proc, TComponent* Root) { (void)Proc; (void)Root; }

 protected:
  // Told of every component inserted into or removed from the owner (and of free notifications).
  // The base removes free-notification links and passes the news on to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Says whether this component's Notification, beyond the base's, can do anything with news of
  // its owner's other components (the default: it can). A component that says no, owns no
  // components and has no free-notification links would do nothing with such news, so its owner
  // does not pass it on: an owner of thousands of such components (a data set's fields) then
  // spends nothing on them for each insertion and removal.
  void SetHearsOwnerNews(bool Value);
  virtual void Loaded();
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName);
  virtual void ValidateInsert(TComponent* AComponent) { (void)AComponent; }
  virtual void ValidateContainer(TComponent* AComponent);
  TPersistent* GetOwner() const override { return FOwner; }
  TComponentState FComponentState;

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);
  // Whether the owner must pass news on to this component (see SetHearsOwnerNews).
  bool WantsOwnerNews() const { return FHearsOwnerNews || !FComponents.empty() || !FFreeNotifies.empty(); }
  // Puts this component into its owner's FListeners or takes it out as WantsOwnerNews changed.
  void UpdateListening();
  void SetLoadingRecursive();
  void CallLoadedRecursive();

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  // The owned components that want news of the others (WantsOwnerNews), in FComponents' order.
  std::vector<TComponent*> FListeners;
  std::vector<TComponent*> FFreeNotifies;
  bool FHearsOwnerNews = true;
  // In the owner's FListeners.
  bool FListening = false;
};

// True when Ident is a valid identifier: a letter or "_" first, then letters, digits and "_".
bool IsValidIdent(const std::string& Ident);

// ---- collections ----

class TCollection;

// An item joins its collection in TCollectionItem's constructor, so the collection's Notify(cnAdded)
// and Update see an item whose derived part is not built yet: handlers may keep the pointer and use
// the TCollectionItem part only.
class TCollectionItem : public TPersistent {
  FW_CLASS(TCollectionItem, TPersistent)
 public:
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection (or out of any with nullptr).
  virtual void SetCollection(TCollection* Value);
  Integer Index() const;
  // Moves the item within its collection (EListError for an index out of bounds).
  virtual void SetIndex(Integer Value);
  // A number given once, in order of insertion, never reused within the collection.
  Integer ID() const { return FID; }
  std::string DisplayName() const { return GetDisplayName(); }
  virtual void SetDisplayName(const std::string& Value);
  std::string GetNamePath() const override;

 protected:
  // The class name unless overridden.
  virtual std::string GetDisplayName() const;
  // Tells the collection that this item (AllItems: every item) changed, unless it is updating.
  void Changed(bool AllItems);
  TPersistent* GetOwner() const override;

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  Integer FID = 0;
  // Where the item was last found in its collection (checked before use, so never wrong).
  mutable Integer FIndexHint = -1;
};

// The item class of a collection: its class information and how to make one.
struct TCollectionItemClass {
  const TClassInfo* Info = nullptr;
  std::function<TCollectionItem*(TCollection*)> Create;
};

template <class T>
TCollectionItemClass CollectionItemClass() {
  return {T::StaticClassInfo(), [](TCollection* c) -> TCollectionItem* { return new T(c); }};
}

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
  FW_CLASS(TCollection, TPersistent)
 public:
  explicit TCollection(TCollectionItemClass ItemClass);
  ~TCollection() override;

  // A new item of the item class at the end.
  TCollectionItem* Add();
  // A new item at Index.
  TCollectionItem* Insert(Integer Index);
  void Delete(Integer Index);
  void Clear();
  // Raises EListError "List index out of bounds (%d)".
  TCollectionItem* Items(Integer Index) const;
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TCollectionItem* FindItemID(Integer ID) const;
  const TCollectionItemClass& ItemClass() const { return FItemClass; }

  // Update notifications wait until the outermost EndUpdate, which sends one Update(nullptr).
  virtual void BeginUpdate();
  virtual void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

  // Copies another collection's items (each through the item's Assign).
  void Assign(TPersistent* Source) override;
  // "<owner path>.<PropName>" when the collection has an owner with a name path, else the class name.
  std::string GetNamePath() const override;
  TPersistent* Owner() const { return GetOwner(); }
  // The name of the owner's property that holds this collection (used in the name path).
  std::string PropName;

  // Called whenever items change; Item is the changed item, nullptr for "all of them".
  std::function<void(TCollection* Sender, TCollectionItem* Item)> OnUpdate;

 protected:
  // Called with the changed item, or nullptr when several or all changed. Calls OnUpdate.
  virtual void Update(TCollectionItem* Item);
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  // Update(nullptr) unless updating.
  void Changed();
  void Changed(TCollectionItem* Item);

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);

  TCollectionItemClass FItemClass;
  std::vector<TCollectionItem*> FItems;
  // Items join at the end with rising IDs, so the list stays in ID order (FindItemID searches it
  // by halves) until an item is moved.
  bool FInIDOrder = true;
  Integer FNextID = 0;
  Integer FUpdateCount = 0;
};

// A collection with an owner (for name paths and the object editor).
class TOwnedCollection : public TCollection {
  FW_CLASS(TOwnedCollection, TCollection)
 public:
  TOwnedCollection(TPersistent* AOwner, TCollectionItemClass ItemClass)
      : TCollection(std::move(ItemClass)), FOwner(AOwner) {}

 protected:
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};
