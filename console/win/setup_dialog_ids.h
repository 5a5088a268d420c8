#pragma once
// The setup dialog's resource and control numbers, shared by the resource script and the code.
#define IDD_SETUP 100
#define IDC_SETUP_FIRST_LIST 1001 /* the seven lists take 1001 to 1007, top to bottom */
#define IDC_SETUP_PORT_TIP 1010   /* the chosen port's description beneath its list */
