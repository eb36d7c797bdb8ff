// The client's host functions for scripts; registered before any script
// loads. The built-in ones come with the virtual machine. They run on the
// main thread inside the calling script (script loads at start-up and by
// the console, frees at shutdown), so they touch the application freely.
#include <climits>
#include <cmath>

#include "App.h"
#include "Level.h"
#include "PlayerColour.h"

namespace
{
// Short names for the argument kinds in the registrations below; each registration lists, in
// order, the kind the virtual machine converts that script argument to.
constexpr ZOLT::ARGUMENT_TYPE INT_ARG = ZOLT::ARG_TYPE_INT;
constexpr ZOLT::ARGUMENT_TYPE FLOAT_ARG = ZOLT::ARG_TYPE_FLOAT;
constexpr ZOLT::ARGUMENT_TYPE STRING_ARG = ZOLT::ARG_TYPE_STRING;
constexpr ZOLT::ARGUMENT_TYPE ARRAY_ARG = ZOLT::ARG_TYPE_ARRAY;

// An animation keeps its frame count in a short.
constexpr Sint32 MAX_ANIM_FRAMES = SHRT_MAX;

// Each host function below reaches the application through this singleton rather than through an
// object pointer.
cApp& HostApp()
{
    return cSingleton<cApp>::GetSingleton();
}

// The arguments arrive converted to their registered kinds; these still read
// any kind, so a wrong registration cannot misread a payload.
std::string Text(const ZOLT::sOp* pArg)
{
    // A null argument reads as empty text, as does a string op with no literal; any other kind
    // goes through its own ToString.
    if (!pArg)
        return std::string();
    if (pArg->type == ZOLT::OP_TYPE_STRING)
        return pArg->pStringLiteral ? *pArg->pStringLiteral : std::string();
    return pArg->ToString();
}

// Null reads as 0; an int op gives its literal directly and any other kind is converted by
// ToInt32.
Sint32 Int(const ZOLT::sOp* pArg)
{
    if (!pArg)
        return 0;
    return pArg->type == ZOLT::OP_TYPE_INT ? pArg->IntLiteral : pArg->ToInt32();
}

float Float(const ZOLT::sOp* pArg)
{
    if (!pArg)
        return 0.0f;
    return pArg->type == ZOLT::OP_TYPE_FLOAT ? pArg->FloatLiteral : pArg->ToFloat();
}

const std::vector<ZOLT::sOp>& Elements(const ZOLT::sOp* pArg)
{
    // The shared empty vector for null, non-array or array-less arguments, so callers can always
    // take a reference and check its size before indexing.
    static const std::vector<ZOLT::sOp> None;
    if (!pArg || pArg->type != ZOLT::OP_TYPE_ARRAY || !pArg->pArrayLiteral)
        return None;
    return pArg->pArrayLiteral->Elements;
}

void Warn(const ZOLT::sScriptInstance* pInstance, const std::string& Message)
{
    // With no instance the warning is dropped.
    if (pInstance)
        pInstance->VMWarning(Message);
}

// The player index as a position in m_Char, or -1 with a warning.
int PlayerIndex(const ZOLT::sScriptInstance* pInstance, const char* Function, Sint32 Index)
{
    // The sign check comes first so the cast to size_t cannot turn a negative index into a huge
    // value; for example -1 warns "In PlayerName; invalid player index -1".
    if (Index >= 0 && static_cast<size_t>(Index) < HostApp().m_Char.size())
        return Index;
    Warn(pInstance, std::string("In ") + Function + "; invalid player index " + std::to_string(Index));
    return -1;
}

// Frame -1 (every frame) or one below the frame count; false with a warning.
bool CheckFrame(const ZOLT::sScriptInstance* pInstance, const char* Function, const cAnim& Anim, Sint32 Frame)
{
    // Example: with 4 frames, -1 and 0 to 3 pass, while 4 or -2 warn and return false.
    if (Frame == -1 || (Frame >= 0 && Frame < Anim.GetNumFrames()))
        return true;
    Warn(pInstance, std::string("In ") + Function + "; invalid frame " + std::to_string(Frame) + " of \"" +
                        Anim.GetName() + "\", which has " + std::to_string(Anim.GetNumFrames()));
    return false;
}

// Whether drawing From would reach To through linked animations.
bool Reaches(cAnim* pFrom, const cAnim* pTo, std::vector<const cAnim*>& Seen)
{
    if (!pFrom)
        return false;
    // A depth-first walk over each animation's link list, succeeding as soon as the target turns
    // up.
    if (pFrom == pTo)
        return true;
    // Seen holds the animations already walked, so a node shared by several links is visited once
    // and the recursion ends even on a cyclic graph.
    for (const cAnim* p : Seen)
        if (p == pFrom)
            return false;
    Seen.push_back(pFrom);
    for (sLinkedAnim& Link : pFrom->GetLinks())
        if (Reaches(Link.pAnim, pTo, Seen))
            return true;
    return false;
}

// Shared by the line, box and filled-box functions: arguments 0 to 3 are the four coordinates
// narrowed to Sint16, 4 to 7 the RGBA colour, and Draw picks the c2DGraphics member to call.
void DrawShape(void (c2DGraphics::*Draw)(Sint16, Sint16, Sint16, Sint16, const float*), const ZOLT::HostArgs& Args)
{
    const GL_Colour Colour(Float(Args[4]), Float(Args[5]), Float(Args[6]), Float(Args[7]));
    (HostApp().m_Graphics.*Draw)(static_cast<Sint16>(Int(Args[0])), static_cast<Sint16>(Int(Args[1])),
                                 static_cast<Sint16>(Int(Args[2])), static_cast<Sint16>(Int(Args[3])),
                                 Colour.GetpFloat());
}
}  // namespace

// Registered once, before any script loads, in the order script writers read.
void cApp::AddHostAPI()
{
    // Each registration gives the script name, the member it calls and the argument kinds in
    // order; the index positions read in each HAPI_ body rely on this order.
    m_VM.AddHostFunc("AddFunc", &cApp::HAPI_AddFunc, {STRING_ARG, INT_ARG});
    m_VM.AddHostFunc("RemoveFunc", &cApp::HAPI_RemoveFunc, {STRING_ARG});
    m_VM.AddHostFunc("GetMyNr", &cApp::HAPI_GetMyNr, {});
    m_VM.AddHostFunc("GetMaxPly", &cApp::HAPI_GetMaxPly, {});
    m_VM.AddHostFunc("PlayerName", &cApp::HAPI_PlayerName, {INT_ARG});
    m_VM.AddHostFunc("PlayerInfo", &cApp::HAPI_PlayerInfo, {INT_ARG});
    m_VM.AddHostFunc("GetScroll", &cApp::HAPI_GetScroll, {});
    m_VM.AddHostFunc("PlayerPosition", &cApp::HAPI_PlayerPosition, {INT_ARG});
    m_VM.AddHostFunc("GetPlayerColor", &cApp::HAPI_GetPlayerColor, {INT_ARG});
    // One list for the three shape functions, matching what DrawShape reads: four ints, then four
    // floats.
    const std::initializer_list<ZOLT::ARGUMENT_TYPE> Shape = {INT_ARG,   INT_ARG,   INT_ARG,   INT_ARG,
                                                              FLOAT_ARG, FLOAT_ARG, FLOAT_ARG, FLOAT_ARG};
    m_VM.AddHostFunc("DrawLine", &cApp::HAPI_DrawLine, Shape);
    m_VM.AddHostFunc("DrawBox", &cApp::HAPI_DrawBox, Shape);
    // x and y, the text, then RGBA, as HAPI_DrawText reads them at 0 to 1, 2 and 3 to 6.
    m_VM.AddHostFunc("DrawText", &cApp::HAPI_DrawText,
                     {FLOAT_ARG, FLOAT_ARG, STRING_ARG, FLOAT_ARG, FLOAT_ARG, FLOAT_ARG, FLOAT_ARG});
    // The script name DrawFillBox calls HAPI_FillBox.
    m_VM.AddHostFunc("DrawFillBox", &cApp::HAPI_FillBox, Shape);
    m_VM.AddHostFunc("Blit", &cApp::HAPI_Blit,
                     {INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("OpenMenu", &cApp::HAPI_OpenMenu, {INT_ARG});
    // Name, a float passed to InitAnim, the frame count, five arrays (image names, x, y, width,
    // height) and an int that picks the pendel type when above 0.
    m_VM.AddHostFunc("AddAnim", &cApp::HAPI_AddAnim,
                     {STRING_ARG, FLOAT_ARG, INT_ARG, ARRAY_ARG, ARRAY_ARG, ARRAY_ARG, ARRAY_ARG, ARRAY_ARG, INT_ARG});
    m_VM.AddHostFunc("AddAnimPoint", &cApp::HAPI_AddAnimPoint,
                     {STRING_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, FLOAT_ARG});
    m_VM.AddHostFunc("AddAnimLink", &cApp::HAPI_AddAnimLink, {STRING_ARG, STRING_ARG, INT_ARG});
    m_VM.AddHostFunc("RemoveAnimPoint", &cApp::HAPI_RemoveAnimPoint, {STRING_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("RemoveAnimLink", &cApp::HAPI_RemoveAnimLink, {STRING_ARG, STRING_ARG});
}

long cApp::HAPI_AddFunc(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) { return 1; }
void cApp::HAPI_RemoveFunc(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) {}
void cApp::HAPI_Blit(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) {}
void cApp::HAPI_OpenMenu(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) {}

long cApp::HAPI_GetMyNr(ZOLT::sScriptInstance*, const ZOLT::HostArgs&) { return HostApp().m_MyNr; }

long cApp::HAPI_GetMaxPly(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    // The size of m_Char, the exclusive upper bound PlayerIndex accepts.
    return static_cast<long>(HostApp().m_Char.size());
}

std::string cApp::HAPI_PlayerName(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const int i = PlayerIndex(pInstance, "PlayerName", Int(Args[0]));
    // An invalid index gives empty text after PlayerIndex's warning.
    return i < 0 ? std::string() : HostApp().m_Char[i].GetName();
}

ZOLT::sOp cApp::HAPI_PlayerInfo(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 i = Int(Args[0]);
    // Unlike PlayerName, this check warns of nothing; an invalid index returns the integer 0
    // rather than an array.
    if (i < 0 || static_cast<size_t>(i) >= App.m_Char.size())
        return ZOLT::sOp(0);
    const sHealth& Health = App.m_Char[i].GetHealth();
    // Three elements: a fixed 0, then the maximum and the current HP.
    ZOLT::sArray Info(3);
    Info.Elements[0] = 0;
    Info.Elements[1] = Health.HP;
    Info.Elements[2] = Health.CurrentHP;
    return ZOLT::sOp(std::move(Info));
}

ZOLT::sOp cApp::HAPI_GetScroll(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    const sPosition& Camera = HostApp().m_Camera;
    ZOLT::sArray Scroll(3);
    // The camera follows positions the server sent: converted without
    // overflow whatever their size.
    Scroll.Elements[0] = ZOLT::FloatToInt32(Camera.x);
    Scroll.Elements[1] = ZOLT::FloatToInt32(Camera.y);
    // A camera with no level gives an empty level name.
    Scroll.Elements[2] = Camera.pLevel ? Camera.pLevel->GetName() : std::string();
    return ZOLT::sOp(std::move(Scroll));
}

ZOLT::sOp cApp::HAPI_PlayerPosition(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const int i = PlayerIndex(pInstance, "PlayerPosition", Int(Args[0]));
    if (i < 0)
        return ZOLT::sOp(0);
    const sPosition& Pos = HostApp().m_Char[i].GetPosition();
    // Eight elements: position, velocity and acceleration as x/y pairs, the level name (empty
    // without a level), and the direction as a float.
    ZOLT::sArray Out(8);
    Out.Elements[0] = Pos.x;
    Out.Elements[1] = Pos.y;
    Out.Elements[2] = Pos.x_vel;
    Out.Elements[3] = Pos.y_vel;
    Out.Elements[4] = Pos.x_acc;
    Out.Elements[5] = Pos.y_acc;
    Out.Elements[6] = Pos.pLevel ? Pos.pLevel->GetName() : std::string();
    Out.Elements[7] = static_cast<float>(Pos.Direction);
    return ZOLT::sOp(std::move(Out));
}

ZOLT::sOp cApp::HAPI_GetPlayerColor(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    const GL_Colour& Colour = GetIndexColour(Int(Args[0]));
    // The colour for the given index, returned as four floats in RGBA order.
    ZOLT::sArray Out(4);
    Out.Elements[0] = Colour.r;
    Out.Elements[1] = Colour.g;
    Out.Elements[2] = Colour.b;
    Out.Elements[3] = Colour.a;
    return ZOLT::sOp(std::move(Out));
}

void cApp::HAPI_DrawLine(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    DrawShape(&c2DGraphics::DrawLine, Args);
}

void cApp::HAPI_DrawBox(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    DrawShape(&c2DGraphics::DrawBox, Args);
}

void cApp::HAPI_FillBox(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    DrawShape(&c2DGraphics::DrawFillBox, Args);
}

void cApp::HAPI_DrawText(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const GL_Colour Colour(Float(Args[3]), Float(Args[4]), Float(Args[5]), Float(Args[6]));
    // Kept in a local string so the pointer from c_str stays valid while DrawString runs.
    const std::string Line = Text(Args[2]);
    // Push and Pop keep the SetPos from moving later drawing; the text is drawn with centre
    // alignment at (x, y).
    App.m_Graphics.PushMatrix();
    App.m_Graphics.SetPos(Float(Args[0]), Float(Args[1]));
    App.m_Font.DrawString(Line.c_str(), DS_ALIGN_CENTER, Colour.GetpFloat());
    App.m_Graphics.PopMatrix();
}

long cApp::HAPI_AddAnim(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::string Name = Text(Args[0]);
    const Sint32 Count = Int(Args[2]);
    // Pointers to the five per-frame arrays: image names, x, y, width and height; a non-array
    // argument becomes the shared empty vector.
    const std::vector<ZOLT::sOp>* pArrays[5];
    for (int a = 0; a < 5; ++a)
        pArrays[a] = &Elements(Args[3 + a]);
    // Checked before the count is narrowed to short for InitAnim: 40000 frames, for example, warns
    // and returns 0 before any animation is created or changed.
    if (Count > MAX_ANIM_FRAMES)
    {
        Warn(pInstance, "In AddAnim; too many frames (" + std::to_string(Count) + ") for \"" + Name + "\"");
        return 0;
    }
    // Each array must hold at least Count elements because the frame loop indexes all five by
    // frame; for example 3 frames with a 2-element x array warn and return 0 before the animation
    // is touched.
    for (const std::vector<ZOLT::sOp>* pArray : pArrays)
        if (Count > 0 && pArray->size() < static_cast<size_t>(Count))
        {
            Warn(pInstance, "In AddAnim; an array of " + std::to_string(pArray->size()) + " elements for " +
                                std::to_string(Count) + " frames of \"" + Name + "\"");
            return 0;
        }
    // An existing animation of that name is initialised again in place; otherwise a new one is
    // added, and a failed add returns 0.
    cAnim* pAnim = App.m_AnimList.GetAnim(Name.c_str());
    if (!pAnim)
        pAnim = App.m_AnimList.AddAnim(Name.c_str());
    if (!pAnim)
        return 0;
    pAnim->InitAnim(static_cast<short>(Count), Float(Args[1]), Int(Args[8]) > 0 ? ANIM_TYPE_PENDEL : ANIM_TYPE_NORMAL);
    for (int i = 0; i < pAnim->GetNumFrames(); ++i)
    {
        sAnimFrame& Frame = (*pAnim)[i];
        // Each frame's image comes from AddSurf by name; an image without a texture handle gets
        // its texture created here.
        cImage* pImage = App.m_ImgList.AddSurf(Text(&(*pArrays[0])[i]).c_str());
        if (pImage && pImage->GetHandle() == 0)
            pImage->CreateTexture(true);
        Frame.pImage = pImage;
        Frame.x = static_cast<Sint16>(Int(&(*pArrays[1])[i]));
        Frame.y = static_cast<Sint16>(Int(&(*pArrays[2])[i]));
        Frame.w = static_cast<Sint16>(Int(&(*pArrays[3])[i]));
        Frame.h = static_cast<Sint16>(Int(&(*pArrays[4])[i]));
        // The rest of the image; nothing when there is no image to measure.
        if (Frame.w < 1)
            Frame.w = static_cast<Sint16>(pImage && pImage->GetSurf() ? pImage->GetWidth() - Frame.x : 0);
        if (Frame.h < 1)
            Frame.h = static_cast<Sint16>(pImage && pImage->GetSurf() ? pImage->GetHeight() - Frame.y : 0);
    }
    return 1;
}

long cApp::HAPI_AddAnimPoint(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    cAnim* pAnim = HostApp().m_AnimList.GetAnim(Name.c_str());
    // Return codes shared by the animation functions: -1 no such animation, 0 refused or not
    // found, 1 done.
    if (!pAnim)
        return -1;
    const Sint32 Frame = Int(Args[1]);
    if (!CheckFrame(pInstance, "AddAnimPoint", *pAnim, Frame))
        return 0;
    sAnimLink Point;
    Point.id = static_cast<Uint32>(Int(Args[2]));
    Point.p = Point2D(static_cast<float>(Int(Args[3])), static_cast<float>(Int(Args[4])));
    Point.Rotation = Float(Args[5]);
    // With frame -1 the same point is copied into every frame's list; otherwise it goes only into
    // that frame's list.
    for (int i = 0; i < pAnim->GetNumFrames(); ++i)
        if (Frame == -1 || Frame == i)
            (*pAnim)[i].Links.push_back(Point);
    return 1;
}

long cApp::HAPI_AddAnimLink(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::string Name = Text(Args[0]);
    const std::string Linked = Text(Args[1]);
    cAnim* pAnim = App.m_AnimList.GetAnim(Name.c_str());
    if (!pAnim)
        return -1;
    std::list<sLinkedAnim>& Links = pAnim->GetLinks();
    // If a link to an animation with this name is already present, nothing is added and 0 is
    // returned, so this function never adds a second link to the same name.
    for (const sLinkedAnim& Link : Links)
        if (Link.pAnim && Link.pAnim->GetName() == Linked)
            return 0;
    cAnim* pLinked = App.m_AnimList.GetAnim(Linked.c_str());
    // Drawing follows links: a loop would never end.
    std::vector<const cAnim*> Seen;
    // Adding Name to Linked closes a loop exactly when Linked already reaches Name; for example,
    // with B linked to A, AddAnimLink("A", "B") finds A from B and is refused, and linking an
    // animation to itself is refused at once.
    if (Reaches(pLinked, pAnim, Seen))
    {
        Warn(pInstance, "In AddAnimLink; linking \"" + Linked + "\" to \"" + Name + "\" would make a loop");
        return 0;
    }
    // The int argument is stored with the link; sort then orders the list by sLinkedAnim's own
    // comparison, so a new link sits after older equal ones.
    Links.emplace_back(pLinked, Int(Args[2]), 0.0f);
    Links.sort(); // std::list::sort is stable
    return 1;
}

long cApp::HAPI_RemoveAnimPoint(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    cAnim* pAnim = HostApp().m_AnimList.GetAnim(Name.c_str());
    if (!pAnim)
        return -1;
    const Sint32 Frame = Int(Args[1]);
    if (!CheckFrame(pInstance, "RemoveAnimPoint", *pAnim, Frame))
        return 0;
    const Uint32 Id = static_cast<Uint32>(Int(Args[2]));
    // Stops at the first point with that id, so with frame -1 only the earliest frame holding it
    // loses it; 0 means no frame had it.
    for (int i = 0; i < pAnim->GetNumFrames(); ++i)
    {
        if (Frame != -1 && Frame != i)
            continue;
        std::list<sAnimLink>& Points = (*pAnim)[i].Links;
        for (auto It = Points.begin(); It != Points.end(); ++It)
            if (It->id == Id)
            {
                Points.erase(It);
                return 1;
            }
    }
    return 0;
}

long cApp::HAPI_RemoveAnimLink(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    const std::string Linked = Text(Args[1]);
    cAnim* pAnim = HostApp().m_AnimList.GetAnim(Name.c_str());
    if (!pAnim)
        return -1;
    std::list<sLinkedAnim>& Links = pAnim->GetLinks();
    // Erases only the first link whose animation has that name; links without an animation are
    // passed over.
    for (auto It = Links.begin(); It != Links.end(); ++It)
        if (It->pAnim && It->pAnim->GetName() == Linked)
        {
            Links.erase(It);
            return 1;
        }
    return 0;
}
