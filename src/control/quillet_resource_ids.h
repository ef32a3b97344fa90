// Identifiers of the control module's resources (read by the C++ code and by windres).
#pragma once

// String table.
#define IDS_QUILLET 1            // "Quillet Control", the control's type name
#define IDS_QUILLET_PPG 2        // "Quillet Property Page", the page's type name
#define IDS_QUILLET_PPG_CAPTION 200  // "General"

// The control's icon (drawn on the form) and its toolbox bitmap.
#define IDI_QUILLET 1
#define IDB_QUILLET 1

// The property page and its one text.
#define IDD_PROPPAGE_QUILLET 200
#define IDC_PROPPAGE_TEXT 201
