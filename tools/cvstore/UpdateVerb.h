// The "update" verb of cvstore.
#pragma once

// argv holds the verb's own arguments (after "update"); returns the exit status.
int RunUpdateVerb(int argc, char** argv);
