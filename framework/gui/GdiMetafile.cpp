// What the metafile players share: the mapping from a metafile's logical units to device pixels,
// its objects made into DC objects at the current scale, the state stack, clipping and the drawing
// calls in logical units.
#include "framework/gui/GdiMetafilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MetafilePlayer {

namespace {

// Device coordinates are kept within this range: a damaged or hostile file cannot ask the painter
// for shapes millions of pixels across, and nothing overflows an Integer.
constexpr double kMaxCoord = 1 << 20;
constexpr double kMaxPenWidth = 2000;
constexpr double kMaxFontHeight = 5000;
constexpr double kPi = 3.14159265358979323846;

// NaN has to be caught first because std::clamp would pass it on to lround. Other values are
// limited before rounding, so an infinity ends at the edge of the range and 3.6 becomes 4.
Integer Clamped(double V) {
  if (!(V == V)) return 0;  // NaN
  return static_cast<Integer>(std::lround(std::clamp(V, -kMaxCoord, kMaxCoord)));
}

// A zero divisor counts as 1, so an empty frame or extent still gives a finite scale instead of an
// infinity that would spread through the mapping.
double SafeDiv(double A, double B) { return B == 0 ? A : A / B; }

}  // namespace

// Copies the bits instead of casting the pointer, which keeps within the aliasing rules. An
// infinity or NaN from the file becomes 0, so it can't reach the world transform or the
// coordinates.
float TRecord::F32(size_t O) const {
  const uint32_t Bits = U32(O);
  float F;
  std::memcpy(&F, &Bits, 4);
  return std::isfinite(F) ? F : 0.0f;
}

TPlayer::TPlayer(HDC DC, const TRect& Dest, double FrameLeft, double FrameTop, double FrameWidth,
                 double FrameHeight, double RefPixelsPerInchX, double RefPixelsPerInchY)
    : DC(DC) {
  // The corners must be converted while the caller's mapping is still in force. From here on the
  // DC is put into MM_TEXT with zero origins, so its logical units are device pixels and the
  // metafile's own mapping lives only in Map.
  TPoint Corners[2] = {Dest.TopLeft(), Dest.BottomRight()};
  LPtoDP(DC, Corners, 2);
  SavedLevel = SaveDC(DC);
  ::SetMapMode(DC, MM_TEXT);
  SetWindowOrgEx(DC, 0, 0, nullptr);
  SetViewportOrgEx(DC, 0, 0, nullptr);
  // Read after the mapping is reset, so the box is in device pixels. ResetClip returns to it,
  // which keeps a metafile inside the area the caller had left open.
  GetClipBox(DC, &InitialClip);
  DestX = Corners[0].X;
  DestY = Corners[0].Y;
  FrameX = FrameLeft;
  FrameY = FrameTop;
  // Device pixels per reference pixel of the frame. A destination 200 pixels wide showing a frame
  // 100 wide gives 2, and a mirrored destination gives a negative factor.
  FrameSX = SafeDiv(static_cast<double>(Corners[1].X) - Corners[0].X, FrameWidth);
  FrameSY = SafeDiv(static_cast<double>(Corners[1].Y) - Corners[0].Y, FrameHeight);
  RefPpiX = RefPixelsPerInchX > 0 ? RefPixelsPerInchX : ScreenPixelsPerInch;
  RefPpiY = RefPixelsPerInchY > 0 ? RefPixelsPerInchY : ScreenPixelsPerInch;
  // A metafile starts with the DC's defaults.
  ::SetTextColor(DC, 0);
  ::SetBkColor(DC, 0xFFFFFF);
  ::SetBkMode(DC, OPAQUE);
  ::SetTextAlign(DC, TA_LEFT | TA_TOP);
  ::SetROP2(DC, R2_COPYPEN);
  MoveToEx(DC, Corners[0].X, Corners[0].Y, nullptr);
  // These only record the objects. The DC receives them at the first Realize, when the metafile's
  // mapping is known.
  SelectStock(BLACK_PEN);
  SelectStock(WHITE_BRUSH);
  SelectStock(SYSTEM_FONT);
}

// The DC goes back to the caller's objects before the ones made here are deleted, because an
// object should not be deleted while a DC has it selected. Made owns the handles; a TObject only
// borrows its own, so its Handle is no longer valid after this.
TPlayer::~TPlayer() {
  RestoreDC(DC, SavedLevel);
  for (HGDIOBJ O : Made) DeleteObject(O);
}

// ---- Coordinates ----------------------------------------------------------------------------------

void TPlayer::PageScale(double& SX, double& SY) const {
  switch (Map.MapMode) {
    case 2: SX = RefPpiX / 254.0, SY = -RefPpiY / 254.0; break;    // MM_LOMETRIC
    case 3: SX = RefPpiX / 2540.0, SY = -RefPpiY / 2540.0; break;  // MM_HIMETRIC
    case 4: SX = RefPpiX / 100.0, SY = -RefPpiY / 100.0; break;    // MM_LOENGLISH
    case 5: SX = RefPpiX / 1000.0, SY = -RefPpiY / 1000.0; break;  // MM_HIENGLISH
    case 6: SX = RefPpiX / 1440.0, SY = -RefPpiY / 1440.0; break;  // MM_TWIPS
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      SX = SafeDiv(Map.VpExtX, Map.WinExtX);
      SY = SafeDiv(Map.VpExtY, Map.WinExtY);
      if (Map.MapMode == MM_ISOTROPIC) {
        // Both axes take the smaller magnitude but keep their own sign. Factors of 1 and -0.5
        // become 0.5 and -0.5, so shapes keep their proportions and a flipped axis stays flipped.
        const double M = std::min(std::abs(SX), std::abs(SY));
        SX = SX < 0 ? -M : M;
        SY = SY < 0 ? -M : M;
      }
      break;
    default: SX = SY = 1; break;
  }
}

// Maps in three steps: the world transform, then window to viewport in reference pixels, then
// frame to destination. With an identity world, MM_TEXT, zero origins, a frame at 0, FrameSX 2 and
// DestX 50, X = 10 lands at 50 + 10 * 2 = 70. The result stays unrounded so that later steps don't
// add up rounding errors.
TPointD TPlayer::PtD(double X, double Y) const {
  const double* W = Map.World;
  const double WX = X * W[0] + Y * W[2] + W[4], WY = X * W[1] + Y * W[3] + W[5];
  double SX, SY;
  PageScale(SX, SY);
  const double RX = (WX - Map.WinOrgX) * SX + Map.VpOrgX, RY = (WY - Map.WinOrgY) * SY + Map.VpOrgY;
  return {DestX + (RX - FrameX) * FrameSX, DestY + (RY - FrameY) * FrameSY};
}

TPoint TPlayer::Pt(double X, double Y) const {
  const TPointD D = PtD(X, Y);
  return {Clamped(D.X), Clamped(D.Y)};
}

// The mapped length of one logical unit along X. Subtracting the mapped origin removes offsets,
// and hypot makes the result independent of rotation and mirroring, so it is never negative.
double TPlayer::ScaleX() const {
  const TPointD O = PtD(0, 0), A = PtD(1, 0);
  return std::hypot(A.X - O.X, A.Y - O.Y);
}

double TPlayer::ScaleY() const {
  const TPointD O = PtD(0, 0), B = PtD(0, 1);
  return std::hypot(B.X - O.X, B.Y - O.Y);
}

// True when horizontal and vertical lines stay so on the device, the condition for using the DC's
// own rectangle, ellipse and arc calls. A quarter turn also returns false, because the X axis then
// maps onto Y, and such shapes take the polygon route.
bool TPlayer::AxisAligned() const {
  const TPointD O = PtD(0, 0), A = PtD(1, 0), B = PtD(0, 1);
  return std::abs(A.Y - O.Y) < 1e-9 && std::abs(B.X - O.X) < 1e-9;
}

// Changes only the player's mapping; the DC itself stays in MM_TEXT. A mode outside the known
// range leaves the current one in place.
void TPlayer::SetMapMode(int32_t Mode) {
  if (Mode < MM_TEXT || Mode > MM_ANISOTROPIC) return;
  Map.MapMode = Mode;
}

// Extents count only in the two scalable modes; the others have fixed scales. A zero in either
// value drops the whole call, so the previous pair stays together. Negative extents are accepted
// and flip the axis.
void TPlayer::SetWindowExt(double X, double Y) {
  if ((Map.MapMode == MM_ISOTROPIC || Map.MapMode == MM_ANISOTROPIC) && X != 0 && Y != 0) {
    Map.WinExtX = X;
    Map.WinExtY = Y;
  }
}

void TPlayer::SetViewportExt(double X, double Y) {
  if ((Map.MapMode == MM_ISOTROPIC || Map.MapMode == MM_ANISOTROPIC) && X != 0 && Y != 0) {
    Map.VpExtX = X;
    Map.VpExtY = Y;
  }
}

// Maps four corners, not two, because under rotation any of them can be the extreme one. Taking
// minima and maxima also puts the sides in order when an axis is mirrored. For a rotated rectangle
// the result is its bounding box.
TRect TPlayer::DevRect(double L, double T, double R, double B) const {
  const TPoint A = Pt(L, T), C = Pt(R, B), D = Pt(L, B), E = Pt(R, T);
  return {std::min({A.X, C.X, D.X, E.X}), std::min({A.Y, C.Y, D.Y, E.Y}), std::max({A.X, C.X, D.X, E.X}),
          std::max({A.Y, C.Y, D.Y, E.Y})};
}

// ---- Objects and state ----------------------------------------------------------------------------

HGDIOBJ TPlayer::Make(TObject& Obj) {
  if (Obj.Kind == TObjectKind::Brush) {
    if (Obj.Handle) return Obj.Handle;
    HBRUSH B = CreateBrushIndirect(Obj.Brush);
    if (Obj.Brush.lbStyle == BS_PATTERN) std::memcpy(B->Pattern, Obj.Pattern, 8);
    Made.push_back(B);
    Obj.Handle = B;
    return B;
  }
  // A pen has one width for both directions, so it uses the mean of the two scales: with 2 and 4,
  // a width of 3 becomes 9. A font's height follows the vertical scale. Brushes have returned
  // above because they don't depend on scale.
  const double Scale = Obj.DeviceUnits ? 1 : Obj.Kind == TObjectKind::Pen ? (ScaleX() + ScaleY()) / 2 : ScaleY();
  if (Obj.Handle && Obj.HandleScale == Scale) return Obj.Handle;
  HGDIOBJ H = nullptr;
  if (Obj.Kind == TObjectKind::Pen) {
    TLogPen P = Obj.Pen;
    // Only the low four bits hold the line style; the rest are flags of extended pens. A value
    // beyond the known styles is drawn solid.
    P.lopnStyle &= 0xF;
    if (P.lopnStyle > PS_INSIDEFRAME) P.lopnStyle = PS_SOLID;
    // A cosmetic pen gets width 0, the thinnest line, whatever the mapping. Other widths are
    // limited before Clamped rounds them.
    P.lopnWidth.X = Obj.Cosmetic ? 0 : Clamped(std::min(std::abs(double(Obj.Pen.lopnWidth.X)) * Scale, kMaxPenWidth));
    P.lopnWidth.Y = 0;
    H = CreatePenIndirect(P);
  } else {
    TLogFont F = Obj.Font;
    const double Height = std::min(std::abs(double(F.lfHeight)) * Scale, kMaxFontHeight);
    Integer H2 = Clamped(Height);
    // Height 0 asks GDI for a default size, so text scaled down to almost nothing would suddenly
    // grow. One pixel is the least a nonzero height can become.
    if (H2 == 0 && F.lfHeight != 0) H2 = 1;
    // The sign is kept because it says what the height measures: negative is the character height,
    // positive the cell height. A height of -12 at scale 2.5 becomes -30.
    F.lfHeight = F.lfHeight < 0 ? -H2 : H2;
    F.lfWidth = Clamped(std::min(std::abs(double(F.lfWidth)) * (Obj.DeviceUnits ? 1 : ScaleX()), kMaxFontHeight));
    H = CreateFontIndirect(F);
  }
  Made.push_back(H);
  Obj.Handle = H;
  Obj.HandleScale = Scale;
  return H;
}

// Brings the DC's pen, brush and font up to date, and has to run before a call that draws with
// them. An object is selected again after Select or RestoreState, or when a mapping change made
// Make build a new handle. The old handle and scale are noted first because Make overwrites both.
void TPlayer::Realize() {
  for (const auto* Obj : {&Pen, &Brush, &Font}) {
    if (!*Obj) continue;
    const HGDIOBJ Before = (*Obj)->Handle;
    const double Scale = (*Obj)->HandleScale;
    HGDIOBJ H = Make(**Obj);
    if (NeedSelect || H != Before || Scale != (*Obj)->HandleScale) SelectObject(DC, H);
  }
  NeedSelect = false;
}

// Only records the choice, so objects that are selected but never drawn with are never created.
// The shared pointer is what keeps an object usable after Delete empties its slot.
void TPlayer::Select(const std::shared_ptr<TObject>& Obj) {
  if (!Obj) return;
  switch (Obj->Kind) {
    case TObjectKind::Pen: Pen = Obj; break;
    case TObjectKind::Brush: Brush = Obj; break;
    case TObjectKind::Font: Font = Obj; break;
    default: return;
  }
  NeedSelect = true;
}

// Copies the stock object's description into a TObject of its own. Make then creates a separate
// handle from it, so the destructor never deletes the stock object itself.
void TPlayer::SelectStock(uint32_t Index) {
  HGDIOBJ Stock = GetStockObject(static_cast<Integer>(Index));
  if (!Stock) return;
  auto Obj = std::make_shared<TObject>();
  switch (Stock->Kind) {
    case GdiObject::gkPen:
      Obj->Kind = TObjectKind::Pen;
      Obj->Pen = Stock->Pen;
      Obj->Cosmetic = true;
      break;
    case GdiObject::gkBrush:
      Obj->Kind = TObjectKind::Brush;
      Obj->Brush = Stock->Brush;
      break;
    case GdiObject::gkFont:
      // Stock fonts are in device pixels: they keep their size whatever the mapping.
      Obj->Kind = TObjectKind::Font;
      Obj->Font = Stock->Font;
      Obj->DeviceUnits = true;
      break;
    default: return;
  }
  Select(Obj);
}

void TPlayer::Delete(size_t Index) {
  if (Index < Objects.size()) Objects[Index].reset();  // a selected object lives on while selected
}

// Each entry on Stack matches one SaveDC level directly above SavedLevel. RestoreState relies on
// that, so a SaveDC made elsewhere in the player would shift its count.
void TPlayer::SaveState() {
  ::SaveDC(DC);
  Stack.push_back({Map, Pen, Brush, Font});
}

void TPlayer::RestoreState(int32_t Level) {
  const int64_t N = static_cast<int64_t>(Stack.size());
  // A negative level counts back from the latest save, a positive one from the first. With three
  // saves, -1 gives index 2 and 1 gives index 0; level 0 gives -1 and is ignored. The 64-bit sum
  // can't overflow, even for the lowest 32-bit level.
  const int64_t Index = Level < 0 ? N + Level : static_cast<int64_t>(Level) - 1;
  if (Index < 0 || Index >= N) return;
  ::RestoreDC(DC, SavedLevel + static_cast<Integer>(Index) + 1);
  // S refers into Stack, so its contents are copied out before the resize removes this entry and
  // those above it.
  TSaved& S = Stack[static_cast<size_t>(Index)];
  Map = S.Map;
  Pen = S.Pen;
  Brush = S.Brush;
  Font = S.Font;
  Stack.resize(static_cast<size_t>(Index));
  // The saved pen, brush or font may have been chosen but not yet realized when the DC was saved,
  // so the DC's restored selection can't be relied on.
  NeedSelect = true;
}

void TPlayer::SetBkMode(int32_t Mode) {
  if (Mode == TRANSPARENT || Mode == OPAQUE) ::SetBkMode(DC, Mode);
}

// ---- Clipping -------------------------------------------------------------------------------------

void TPlayer::IntersectClip(double L, double T, double R, double B) {
  const TRect D = DevRect(L, T, R, B);
  IntersectClipRect(DC, D.Left, D.Top, D.Right, D.Bottom);
}

void TPlayer::ExcludeClip(double L, double T, double R, double B) {
  const TRect D = DevRect(L, T, R, B);
  ExcludeClipRect(DC, D.Left, D.Top, D.Right, D.Bottom);
}

// Selecting a null region removes clipping altogether, so the area found at the start has to be
// applied again straight away.
void TPlayer::ResetClip() {
  SelectClipRgn(DC, nullptr);
  IntersectClipRect(DC, InitialClip.Left, InitialClip.Top, InitialClip.Right, InitialClip.Bottom);
}

namespace {
// Clip modes of a region or path.
constexpr int32_t kRgnAnd = 1, kRgnDiff = 4, kRgnCopy = 5;
}  // namespace

// R is already in reference pixels, so it skips the world and page steps of PtD and goes only
// through the frame mapping. Copy means resetting the clip and then intersecting. Modes other than
// and, diff and copy leave the clip unchanged.
void TPlayer::ClipReference(const TRect& R, int32_t Mode) {
  const double L = DestX + (R.Left - FrameX) * FrameSX, T = DestY + (R.Top - FrameY) * FrameSY;
  const double Rt = DestX + (R.Right - FrameX) * FrameSX, B = DestY + (R.Bottom - FrameY) * FrameSY;
  const TRect D{Clamped(std::min(L, Rt)), Clamped(std::min(T, B)), Clamped(std::max(L, Rt)), Clamped(std::max(T, B))};
  if (Mode == kRgnCopy) ResetClip();
  if (Mode == kRgnCopy || Mode == kRgnAnd)
    IntersectClipRect(DC, D.Left, D.Top, D.Right, D.Bottom);
  else if (Mode == kRgnDiff)
    ExcludeClipRect(DC, D.Left, D.Top, D.Right, D.Bottom);
}

// ---- Paths --------------------------------------------------------------------------------------

void TPlayer::BeginPath() {
  AbortPath();
  InPath = true;
}

void TPlayer::AbortPath() {
  InPath = false;
  FigureOpen = false;
  Figures.clear();
  Closed.clear();
  PathPoints = 0;
}

// Adds a complete figure, which a following LineTo must not extend, hence the cleared FigureOpen.
// A figure that would exceed the point limit is left out whole. Figures and Closed must grow
// together, as FillPath reads them by the same index.
void TPlayer::AddFigure(const std::vector<TPointD>& Points, bool IsClosed) {
  FigureOpen = false;
  if (PathPoints + Points.size() > kMaxPathPoints) return;
  PathPoints += Points.size();
  Figures.push_back(Points);
  Closed.push_back(IsClosed);
}

void TPlayer::CloseFigure() {
  if (FigureOpen && !Closed.empty()) Closed.back() = true;
  FigureOpen = false;
}

void TPlayer::FillPath(bool Stroke, bool Fill) {
  InPath = false;
  // Filling and stroking are separate passes: the fill uses no pen, the stroke no brush. SaveState
  // and RestoreState(-1) around each bring back the metafile's own pen and brush. Open figures are
  // filled as if closed, but stroked without the closing line.
  if (Fill) {
    SaveState();
    SelectStock(NULL_PEN);
    Realize();
    for (const auto& F : Figures) {
      const std::vector<TPoint> D = Rounded(F);
      if (D.size() >= 2) ::Polygon(DC, D.data(), static_cast<Integer>(D.size()));
    }
    RestoreState(-1);
  }
  if (Stroke) {
    SaveState();
    SelectStock(NULL_BRUSH);
    Realize();
    for (size_t I = 0; I < Figures.size(); ++I) {
      const std::vector<TPoint> D = Rounded(Figures[I]);
      if (D.size() < 2) continue;
      if (Closed[I])
        ::Polygon(DC, D.data(), static_cast<Integer>(D.size()));
      else
        ::Polyline(DC, D.data(), static_cast<Integer>(D.size()));
    }
    RestoreState(-1);
  }
  AbortPath();
}

void TPlayer::ClipToPath(int32_t Mode) {
  InPath = false;
  // The limits start inverted, so the first point sets them all and L > R remains only when there
  // were no points. The clip uses the bounding rectangle of the whole path, not its outline.
  double L = kMaxCoord, T = kMaxCoord, R = -kMaxCoord, B = -kMaxCoord;
  for (const auto& F : Figures)
    for (const TPointD& P : F) {
      L = std::min(L, P.X), T = std::min(T, P.Y), R = std::max(R, P.X), B = std::max(B, P.Y);
    }
  if (L > R) L = T = R = B = 0;  // an empty path clips everything away
  if (Mode == kRgnCopy) ResetClip();
  if (Mode == kRgnCopy || Mode == kRgnAnd)
    IntersectClipRect(DC, Clamped(L), Clamped(T), Clamped(R), Clamped(B));
  else if (Mode == kRgnDiff)
    ExcludeClipRect(DC, Clamped(L), Clamped(T), Clamped(R), Clamped(B));
  AbortPath();
}

// ---- Drawing --------------------------------------------------------------------------------------

std::vector<TPointD> TPlayer::DevPointsD(const std::vector<TPointD>& Points) const {
  std::vector<TPointD> Out;
  Out.reserve(Points.size());
  for (const TPointD& P : Points) Out.push_back(PtD(P.X, P.Y));
  return Out;
}

std::vector<TPoint> TPlayer::Rounded(const std::vector<TPointD>& Points) {
  std::vector<TPoint> Out;
  Out.reserve(Points.size());
  for (const TPointD& P : Points) Out.push_back({Clamped(P.X), Clamped(P.Y)});
  return Out;
}

// The DC holds the current position, in whole device pixels because of its MM_TEXT mapping. It is
// saved and restored along with the DC's other state.
TPointD TPlayer::CurrentPosition() const {
  TPoint P;
  GetCurrentPositionEx(DC, &P);
  return {double(P.X), double(P.Y)};
}

void TPlayer::MoveTo(double X, double Y) {
  const TPoint P = Pt(X, Y);
  MoveToEx(DC, P.X, P.Y, nullptr);
  // The next LineTo in a path must start a new figure at this point instead of continuing the last
  // one.
  FigureOpen = false;
}

void TPlayer::LineTo(double X, double Y) { DevicePolylineTo({PtD(X, Y)}); }

void TPlayer::DevicePolyline(const std::vector<TPointD>& Points) {
  if (InPath) {
    AddFigure(Points, false);
    return;
  }
  if (Points.size() < 2) return;
  Realize();
  const std::vector<TPoint> D = Rounded(Points);
  ::Polyline(DC, D.data(), static_cast<Integer>(D.size()));
}

void TPlayer::DevicePolygon(const std::vector<TPointD>& Points) {
  if (InPath) {
    AddFigure(Points, true);
    return;
  }
  if (Points.size() < 2) return;
  Realize();
  const std::vector<TPoint> D = Rounded(Points);
  ::Polygon(DC, D.data(), static_cast<Integer>(D.size()));
}

// Draws from the current position through Points, or extends the open figure when a path is being
// recorded. A MoveTo and three LineTo calls in a path give one open figure of four points: the
// start and three ends.
void TPlayer::DevicePolylineTo(const std::vector<TPointD>& Points) {
  if (Points.empty()) return;
  const TPointD Start = CurrentPosition();
  if (InPath) {
    if (!FigureOpen) {
      AddFigure({Start}, false);
      // AddFigure clears FigureOpen and may refuse the point at the limit. Checking that the last
      // figure is exactly this start point prevents the new points from being appended to an older
      // figure.
      FigureOpen = !Figures.empty() && Figures.back().size() == 1 && Figures.back()[0].X == Start.X &&
                   Figures.back()[0].Y == Start.Y;
    }
    if (FigureOpen && PathPoints + Points.size() <= kMaxPathPoints) {
      Figures.back().insert(Figures.back().end(), Points.begin(), Points.end());
      PathPoints += Points.size();
    }
  } else {
    std::vector<TPointD> All;
    All.reserve(Points.size() + 1);
    All.push_back(Start);
    All.insert(All.end(), Points.begin(), Points.end());
    Realize();
    const std::vector<TPoint> D = Rounded(All);
    ::Polyline(DC, D.data(), static_cast<Integer>(D.size()));
  }
  // The position moves in both cases, even when the path limit dropped the points, so the next
  // segment starts where the file expects it.
  MoveToEx(DC, Clamped(Points.back().X), Clamped(Points.back().Y), nullptr);
}

void TPlayer::DeviceBezierTo(const std::vector<TPointD>& Points) {
  std::vector<TPointD> Flat;
  TPointD From = CurrentPosition();
  // Each curve takes three points and starts where the previous one ended. Points left over are
  // ignored: seven points give two curves and the last is unused.
  for (size_t I = 0; I + 2 < Points.size(); I += 3) {
    Bezier(Flat, From, Points[I], Points[I + 1], Points[I + 2]);
    From = Points[I + 2];
  }
  DevicePolylineTo(Flat);
}

void TPlayer::Polyline(const std::vector<TPointD>& Points) { DevicePolyline(DevPointsD(Points)); }

void TPlayer::Polygon(const std::vector<TPointD>& Points) { DevicePolygon(DevPointsD(Points)); }

void TPlayer::PolyPolygon(const std::vector<std::vector<TPointD>>& Polys) {
  for (const auto& P : Polys) Polygon(P);
}

void TPlayer::Rectangle(double L, double T, double R, double B) {
  // The DC's rectangle call can't be rotated or recorded, so in those cases the four corners go
  // through Polygon, which maps them one by one and handles the path.
  if (!AxisAligned() || InPath) {
    Polygon({{L, T}, {R, T}, {R, B}, {L, B}});
    return;
  }
  Realize();
  const TRect D = DevRect(L, T, R, B);
  ::Rectangle(DC, D.Left, D.Top, D.Right, D.Bottom);
}

void TPlayer::RoundRect(double L, double T, double R, double B, double W, double H) {
  if (!AxisAligned() || InPath) {
    Polygon({{L, T}, {R, T}, {R, B}, {L, B}});
    return;
  }
  Realize();
  const TRect D = DevRect(L, T, R, B);
  ::RoundRect(DC, D.Left, D.Top, D.Right, D.Bottom, Clamped(std::abs(W) * ScaleX()), Clamped(std::abs(H) * ScaleY()));
}

std::vector<TPointD> TPlayer::EllipsePoints(double L, double T, double R, double B, double A1, double Span,
                                            int Kind) const {
  const double CX = (L + R) / 2, CY = (T + B) / 2, RX = std::abs(R - L) / 2, RY = std::abs(B - T) / 2;
  // A full turn gets 64 segments and shorter arcs a share of that, but at least 4. A quarter pie
  // (Kind 2) has 16 segments, so 17 points on the curve plus the centre, 18 in all.
  const int Steps = std::max(4, static_cast<int>(std::ceil(std::abs(Span) / (2 * kPi) * 64)));
  std::vector<TPointD> Out;
  if (Kind == 2) Out.push_back({CX, CY});
  for (int I = 0; I <= Steps; ++I) {
    const double A = A1 + Span * I / Steps;
    Out.push_back({CX + RX * std::cos(A), CY - RY * std::sin(A)});
  }
  return Out;
}

void TPlayer::Ellipse(double L, double T, double R, double B) {
  if (!AxisAligned() || InPath) {
    Polygon(EllipsePoints(L, T, R, B, 0, 2 * kPi, 1));
    return;
  }
  Realize();
  const TRect D = DevRect(L, T, R, B);
  ::Ellipse(DC, D.Left, D.Top, D.Right, D.Bottom);
}

void TPlayer::ArcShape(int Kind, double L, double T, double R, double B, double X1, double Y1, double X2,
                       double Y2) {
  if (!AxisAligned() || InPath) {
    // Counter-clockwise in logical units, from the first radial line to the second.
    const double CX = (L + R) / 2, CY = (T + B) / 2;
    // Y is negated to match EllipsePoints, where angles grow counter-clockwise with Y pointing
    // down. The two must agree, or the arc would start at the wrong place.
    const double A1 = std::atan2(-(Y1 - CY), X1 - CX), A2 = std::atan2(-(Y2 - CY), X2 - CX);
    // Made positive below so the arc runs in one direction: from 90 to 0 degrees the difference of
    // -90 becomes 270. Equal angles give a full turn.
    double Span = A2 - A1;
    while (Span <= 0) Span += 2 * kPi;
    std::vector<TPointD> Points = EllipsePoints(L, T, R, B, A1, Span, Kind);
    if (Kind == 0)
      Polyline(Points);
    else
      Polygon(Points);
    return;
  }
  Realize();
  const TRect D = DevRect(L, T, R, B);
  TPoint P1 = Pt(X1, Y1), P2 = Pt(X2, Y2);
  // The arc runs counter-clockwise in logical units: a mapping that mirrors one axis makes that
  // clockwise on the device, which is the counter-clockwise arc between the points swapped.
  const TPointD O = PtD(0, 0), A = PtD(1, 0), C = PtD(0, 1);
  // For an axis-aligned mapping this product is the determinant, which is negative when exactly
  // one axis is mirrored. MM_TWIPS in an unmirrored frame is such a case, as its Y factor is
  // negative.
  if ((A.X - O.X) * (C.Y - O.Y) < 0) std::swap(P1, P2);
  switch (Kind) {
    case 0: ::Arc(DC, D.Left, D.Top, D.Right, D.Bottom, P1.X, P1.Y, P2.X, P2.Y); break;
    case 1: ::Chord(DC, D.Left, D.Top, D.Right, D.Bottom, P1.X, P1.Y, P2.X, P2.Y); break;
    default: ::Pie(DC, D.Left, D.Top, D.Right, D.Bottom, P1.X, P1.Y, P2.X, P2.Y); break;
  }
}

void TPlayer::SetPixel(double X, double Y, COLORREF C) {
  const TPoint P = Pt(X, Y);
  ::SetPixel(DC, P.X, P.Y, C & 0xFFFFFF);
}

// Opaque and clipped only mean something together with a rectangle, so without one no options are
// passed. Other option bits are dropped.
void TPlayer::Text(double X, double Y, uint32_t Options, const TRect* ClipLogical, const std::string& S) {
  Realize();
  const TPoint P = Pt(X, Y);
  if (ClipLogical && (Options & (ETO_OPAQUE | ETO_CLIPPED))) {
    const TRect D = DevRect(ClipLogical->Left, ClipLogical->Top, ClipLogical->Right, ClipLogical->Bottom);
    ExtTextOut(DC, P.X, P.Y, static_cast<Integer>(Options & (ETO_OPAQUE | ETO_CLIPPED)), &D, S);
  } else {
    ExtTextOut(DC, P.X, P.Y, 0, nullptr, S);
  }
}

void TPlayer::PatBlt(double X, double Y, double W, double H, uint32_t Rop) {
  Realize();
  // DevRect puts the sides in order, so a negative W or H covers the same area with a positive
  // device size.
  const TRect D = DevRect(X, Y, X + W, Y + H);
  ::PatBlt(DC, D.Left, D.Top, D.Width(), D.Height(), Rop);
}

void TPlayer::StretchDib(double X, double Y, double W, double H, int32_t XSrc, int32_t YSrc, int32_t SrcW,
                         int32_t SrcH, const uint8_t* Info, size_t InfoBytes, const uint8_t* Bits,
                         size_t BitsBytes, uint32_t Rop, bool SrcFromTop) {
  std::vector<uint8_t> Header;
  size_t Used = 0;
  uint64_t Need = 0;
  if (!Info || !PrepareDib(Info, InfoBytes, Header, Used, Need)) return;
  if (!Bits) {  // the rows follow the colour table
    Bits = Info + Used;
    BitsBytes = InfoBytes - Used;
  }
  // Need is the size the header implies. With fewer bytes the call is skipped, as StretchDIBits
  // would read past the end of the rows.
  if (BitsBytes < Need) return;
  if (SrcFromTop) {
    const TRecord H{Header.data(), Header.size()};
    const int64_t Rows = H.U32(0) == 12 ? H.U16(6) : std::abs(static_cast<int64_t>(H.S32(8)));
    // Turns a start row counted from the top into one counted from the bottom. With 100 rows, YSrc
    // 10 and SrcH 20 the result is 70. The 64-bit arithmetic keeps extreme file values from
    // overflowing before the clamp.
    YSrc = static_cast<int32_t>(std::clamp<int64_t>(Rows - YSrc - std::abs(static_cast<int64_t>(SrcH)), INT32_MIN, INT32_MAX));
  }
  // The two corners are mapped separately instead of through DevRect, because the sign of the
  // device width and height tells StretchDIBits to mirror the image.
  const TPoint A = Pt(X, Y), B = Pt(X + W, Y + H);
  if (A.X == B.X || A.Y == B.Y) return;
  // A bitmap is at most 65535 pixels a side: source values far beyond that select nothing more,
  // and kept within this range they leave the DC's arithmetic room.
  constexpr int32_t kMaxSource = 1 << 20;
  XSrc = std::clamp(XSrc, -kMaxSource, kMaxSource);
  YSrc = std::clamp(YSrc, -kMaxSource, kMaxSource);
  SrcW = std::clamp(SrcW, -kMaxSource, kMaxSource);
  SrcH = std::clamp(SrcH, -kMaxSource, kMaxSource);
  ::StretchDIBits(DC, A.X, A.Y, B.X - A.X, B.Y - A.Y, XSrc, YSrc, SrcW, SrcH, Bits, Header.data(), DIB_RGB_COLORS,
                  Rop);
}

// Appends 16 points of the cubic curve. P0 is left out because the caller already has it as its
// current point, and at T = 1 only the last weight remains, so the curve ends exactly on P3.
void TPlayer::Bezier(std::vector<TPointD>& Out, TPointD P0, TPointD P1, TPointD P2, TPointD P3) {
  constexpr int kSteps = 16;
  for (int I = 1; I <= kSteps; ++I) {
    const double T = static_cast<double>(I) / kSteps, U = 1 - T;
    const double A = U * U * U, B = 3 * U * U * T, C = 3 * U * T * T, D = T * T * T;
    Out.push_back({A * P0.X + B * P1.X + C * P2.X + D * P3.X, A * P0.Y + B * P1.Y + C * P2.Y + D * P3.Y});
  }
}

// ---- Device-independent bitmaps -----------------------------------------------------------------

void DibPatternBrush(TObject& Obj, const uint8_t* Info, size_t InfoBytes, const uint8_t* Bits, size_t BitsBytes) {
  Obj.Kind = TObjectKind::Brush;
  // A mid-grey solid brush is set first, so each early return below still leaves a brush that can
  // be created.
  Obj.Brush.lbStyle = BS_SOLID;
  Obj.Brush.lbColor = 0x808080;
  std::vector<uint8_t> Header;
  size_t Used = 0;
  uint64_t Need = 0;
  if (!Info || !PrepareDib(Info, InfoBytes, Header, Used, Need)) return;
  if (!Bits) {
    Bits = Info + Used;
    BitsBytes = InfoBytes - Used;
  }
  if (BitsBytes < Need) return;
  const TRecord H{Header.data(), Header.size()};
  const bool Core = H.U32(0) == 12;
  const int32_t Width = Core ? H.U16(4) : H.S32(4), Height = Core ? H.U16(6) : H.S32(8);
  const uint16_t BitCount = Core ? H.U16(10) : H.U16(14);
  // PrepareDib cuts longer headers to 40 bytes, and bitmaps of 8 bits or less have no masks, so
  // their colour table starts right here.
  const size_t Table = Core ? 12 : 40;
  if (BitCount == 1 && Width == 8 && (Height == 8 || Height == -8)) {
    Obj.Brush.lbStyle = BS_PATTERN;
    for (size_t Row = 0; Row < 8; ++Row)  // rows of 4 bytes, bottom-up unless the height is negative
      Obj.Pattern[Height > 0 ? 7 - Row : Row] = Bits[4 * Row];
  } else if (BitCount <= 8 && Header.size() >= Table + 3) {
    // Other paletted bitmaps become a solid brush of their first table colour. Entries are stored
    // blue, green, red while a COLORREF has red lowest: bytes 0x10, 0x20, 0x30 give 0x102030.
    Obj.Brush.lbColor = static_cast<COLORREF>(H.U8(Table + 2) | H.U8(Table + 1) << 8 | H.U8(Table) << 16);
  }
}

// Checks a bitmap header and rebuilds it in one of two forms, 12 or 40 bytes long, with its table.
// Used is the offset in Info just past the colour table, where the rows of a packed bitmap begin;
// BitsNeeded is the size of those rows. The outputs are meaningful only when it returns true.
bool PrepareDib(const uint8_t* Info, size_t InfoBytes, std::vector<uint8_t>& Header, size_t& Used,
                uint64_t& BitsNeeded) {
  TRecord R{Info, InfoBytes};
  const uint32_t Size = R.U32(0);
  int64_t Width, Height;
  uint32_t BitCount, Compression = BI_RGB;
  size_t TableEntries, EntrySize, TableAt;
  bool Masks = false;
  if (Size == 12) {
    if (!R.Has(0, 12)) return false;
    Width = R.U16(4);
    Height = R.U16(6);
    BitCount = R.U16(10);
    TableEntries = BitCount <= 8 ? size_t(1) << BitCount : 0;
    EntrySize = 3;
    TableAt = 12;
  } else if (Size >= 40 && Size <= 1024) {
    if (!R.Has(0, Size)) return false;
    Width = R.S32(4);
    Height = R.S32(8);
    BitCount = R.U16(14);
    Compression = R.U32(16);
    const uint32_t ColorsUsed = R.U32(32);
    if (Compression != BI_RGB && Compression != BI_BITFIELDS) return false;
    if (Compression == BI_BITFIELDS && BitCount != 16 && BitCount != 32) return false;
    Masks = Compression == BI_BITFIELDS;
    // A bitmap of 8 bits or less can't index more than 256 colours. Together with the next limit
    // this keeps the table size small before it is multiplied and checked against the input.
    if (ColorsUsed > 256 && BitCount <= 8) return false;
    if (ColorsUsed > (1u << 16)) return false;
    TableEntries = BitCount <= 8 ? (ColorsUsed ? ColorsUsed : size_t(1) << BitCount) : ColorsUsed;
    EntrySize = 4;
    // With a 40-byte header the three masks follow it and push the table back by 12 bytes. Longer
    // headers contain the masks at the same offset 40, so nothing is added.
    TableAt = Size + (Masks && Size == 40 ? 12 : 0);
    if (Masks && !R.Has(40, 12)) return false;
  } else {
    return false;
  }
  switch (BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // A negative height marks rows stored top-down and is valid, zero is not. These limits also keep
  // the size computed below well within 64 bits.
  if (Width <= 0 || Width > 65535 || Height == 0 || Height > 65535 || Height < -65535) return false;
  if (!R.Has(TableAt, TableEntries * EntrySize)) return false;
  Used = TableAt + TableEntries * EntrySize;
  // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to
  // 8 words, or 32 bytes.
  BitsNeeded = static_cast<uint64_t>((Width * BitCount + 31) / 32 * 4) * static_cast<uint64_t>(std::abs(Height));
  if (Size == 12) {
    Header.assign(Info, Info + Used);
  } else {
    // A 40-byte header, its masks and the colour table of the bitmap's own colours.
    Header.assign(Info, Info + 40);
    // The size field is rewritten, lowest byte first, because a longer header has just been cut to
    // 40 bytes and would otherwise still claim its old length.
    Header[0] = 40;
    Header[1] = Header[2] = Header[3] = 0;
    if (Masks) Header.insert(Header.end(), Info + 40, Info + 52);
    if (BitCount <= 8) Header.insert(Header.end(), Info + TableAt, Info + Used);
  }
  return true;
}

}  // namespace MetafilePlayer
