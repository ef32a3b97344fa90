// Identifiers of the operator interface's resources (read by the C++ code and by windres).
#pragma once

// The processing dialog and its controls; its cancel button has the platform's IDCANCEL (2).
#define IDD_PROCESSING 132
#define IDC_PROGRESS 1013
