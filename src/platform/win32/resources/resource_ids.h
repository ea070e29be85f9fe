/* The program's resource identifiers, shared by nimbra.rc and the code that
   loads them. Plain C preprocessor only: windres reads it too. */
#pragma once

/* The executable's icon group: the first one, so it is Explorer's icon for
   the program; also the window icon. */
#define NIMBRA_ICON_ID 1
