// The Palm Desktop stand-in: the C functions of the conduit manager, HotSync control, install aide and user data.
#pragma once

#include <cstdint>

// One shared library, libpalmdesk.so, installed into a HotSync folder under the names the desktop
// loads ("CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"). It keeps the Palm Desktop's
// state in the folder it was loaded from:
//   HotSync.exe                 the HotSync manager (its presence is what a HotSync installation is)
//   state                       "stopped", "idle" or "syncing"
//   users.txt                   one user a line: name|user id|slot id,slot id,...
//   conduits/<creator>.txt      one registered conduit: key=value lines
//   users/<name>/install/       the queue of the user's next HotSync (card-<slot>/ for a card)
// Every function answers as the Palm Desktop's does: 0 for success, the negative codes below.
extern "C" {

constexpr int kPalmCreatorExists = -1005;
constexpr int kPalmNoSuchCreator = -1003;
constexpr int kPalmNoCreatorEntry = -1012;  // a value set for a creator that is not registered
constexpr int kPalmBufferTooSmall = -502;
constexpr int kPalmFailed = -1;

// Conduit manager ("CondMgr.dll").
int CmGetHotSyncExecPath(char* path, int* size);
int CmInstallCreator(const char* creator, int type);
int CmRemoveConduitByCreatorID(const char* creator);
int CmSetCreatorName(const char* creator, const char* value);
int CmSetCreatorDirectory(const char* creator, const char* value);
int CmSetCreatorFile(const char* creator, const char* value);
int CmSetCreatorModule(const char* creator, const char* value);
int CmSetCreatorTitle(const char* creator, const char* value);
int CmSetCreatorRemote(const char* creator, const char* value);
int CmSetCreatorInfo(const char* creator, const char* value);
int CmSetCreatorPriority(const char* creator, int value);
int CmSetCreatorIntegrate(const char* creator, int value);

// HotSync manager ("HsApi.dll").
int HsCheckApiStatus();
int HsGetSyncStatus(uint32_t* status);
int HsSetAppStatus(int run, int flags);

// Install aide ("InstAide.dll").
int PltGetUserCount();
int PltGetUser(unsigned index, char* name, short* size);
int PltInstallFile(const char* user, const char* path);
int PltInstallFileToSlot(const char* user, const char* path, uint32_t slot);

// User data ("UserData.dll").
int UdGetUserId(const char* user, uint32_t* id);
int UdGetSlotCount(uint32_t id, uint32_t* count);
int UdGetSlotIds(uint32_t id, uint32_t* slots, uint32_t* count);
}
