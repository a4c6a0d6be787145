// The ids of the main-window tests' own resources (beside the program's).
#pragma once

#define IDD_SCALER_FORM 9001
#define IDD_SCALER_PAGE 9002
#define IDD_SCALER_NEGATIVE_POINTS 9003
#define IDC_SCALER_EDIT 9011
#define IDC_SCALER_COMBO 9012
#define IDC_SCALER_APPLY 9013
#define IDC_SCALER_OK 9014
