// The roots of the MFC stand-in: CObject with run-time class information (DECLARE_DYNAMIC,
// IMPLEMENT_DYNCREATE, RUNTIME_CLASS, IsKindOf) and CCmdTarget with message maps.
//
// A message map is a table per class, chained to its base class's table, as in MFC. Each
// entry holds the message (or the command or notification code and the control ids) and a
// small function, made by the ON_* macro, that calls the handler with the arguments MFC's
// signature gives it; so handler code keeps MFC's shape:
//
//   BEGIN_MESSAGE_MAP(CTelvaPage, CBkDialogST)
//       ON_WM_CTLCOLOR()
//       ON_WM_ERASEBKGND()
//       ON_MESSAGE(WM_USER + 1040, &CTelvaPage::OnScrolled)
//       ON_BN_CLICKED(1480, &CTelvaPage::OnSharingCenter)
//       ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CTelvaPage::OnCustomDraw)
//   END_MESSAGE_MAP()
//
// Handlers are named by member pointer, as MFC's own tools write them; the pointer may name
// a base class's handler, and a virtual handler is called virtually.
#pragma once

#include "Gdi.h"
#include "User.h"
#include "UserControls.h"
#include "UserResources.h"
#include "Win32.h"

class CObject;
class CCmdTarget;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* (*m_pfnGetBaseClass)();

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    CRuntimeClass* BaseClass() const { return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr; }
    // Classes made with IMPLEMENT_DYNCREATE register by name.
    static CRuntimeClass* FromName(LPCSTR lpszClassName);
    static bool Register(CRuntimeClass* pClass);
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static CRuntimeClass* GetThisClass();                                                                    \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, create)                                         \
    CRuntimeClass* class_name::GetThisClass() {                                                              \
        static CRuntimeClass rc{#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, create,           \
                                &base_class_name::GetThisClass};                                             \
        return &rc;                                                                                          \
    }                                                                                                        \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                                     \
        return GetThisClass();                                                                               \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* class_name::CreateObject() {                                                                    \
        return new class_name;                                                                               \
    }                                                                                                        \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, &class_name::CreateObject)                          \
    static const bool kRegistered_##class_name = CRuntimeClass::Register(class_name::GetThisClass());

#define DYNAMIC_DOWNCAST(class_name, object)                                                                 \
    (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

class CObject {
public:
    virtual ~CObject() = default;
    static CRuntimeClass* GetThisClass();
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);

// ---- message maps ----

#define WM_REFLECT_BASE 0xBC00
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
#define WM_KICKIDLE 0x036A

struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// Calls one handler: nID is the command or control id (for WM_CTLCOLOR the colour type),
// pExtra an AFX_NOTIFY for notifications; TRUE when the message counts as handled.
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, UINT nID, WPARAM wParam, LPARAM lParam, void* pExtra,
                         LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;           // the message (WM_COMMAND, WM_NOTIFY, WM_REFLECT_BASE + ...)
    UINT nCode;              // the command or notification code
    UINT nID;                // the control id (or the first of a range)
    UINT nLastID;            // the last control id of a range
    const UINT* pRegistered; // the variable holding a registered message's number
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                      \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        typedef baseClass TheBaseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    { 0, 0, 0, 0, nullptr, nullptr }                                                                         \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// The first entry of the map chain for a message (nID 0), command or notification.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID);

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    // Routes a command (nCode CN_COMMAND or a control's code) or a notification (nCode
    // MAKELONG(code, WM_NOTIFY), pExtra an AFX_NOTIFY) through the message map.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define afx_msg

#include "AfxMsgMap.h"
