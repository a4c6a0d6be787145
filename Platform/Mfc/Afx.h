// The MFC stand-in in one header (what afxwin.h, afxcmn.h and afxdialogex.h give a program).
#pragma once

#include "AfxCore.h"
#include "AfxGdi.h"
#include "AfxTypes.h"
#include "CString.h"
#include "CommonControls.h"
#include "Controls.h"
#include "DataExchange.h"
#include "Dialog.h"
#include "ImageList.h"
#include "ListCtrl.h"
#include "MFCButton.h"
#include "Menu.h"
#include "TreeCtrl.h"
#include "UserShell.h"
#include "WinApp.h"
#include "Wnd.h"
