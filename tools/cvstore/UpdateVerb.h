// The verbs of cvstore beside "dump".
#pragma once

// argv holds the verb's own arguments (after the verb); each returns the exit status.
int RunUpdateVerb(int argc, char** argv);
int RunSearchVerb(int argc, char** argv);
int RunExportVerb(int argc, char** argv);
int RunPublishVerb(int argc, char** argv);
