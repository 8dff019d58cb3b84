// Deleting a desktop article for a handheld: the record from every list of the store, its article file and its pictures.
#pragma once

#include <functional>
#include <string>

#include "store/ArticleStore.h"

namespace cv::devxfer {

// Takes the record out of the store and deletes its article file; when that file went, its
// pictures too ("<32 digits>_*" in "images"). The caller holds the store's lock. The store's
// own DeleteArticles will take this place once the store has it.
void DeleteArticleFromDesktop(store::CArticleStore& store, store::CArticleRecord* record);

class CPalmDataStore;

// The deletions made on the Palm: each row names its desktop article by file name; that article
// is deleted and the row marked applied, so a deletion is applied once and never to another
// article. Returns how many articles were deleted; each is reported through log.
int ApplyPalmDeletions(store::CArticleStore& store, CPalmDataStore& palm,
                       const std::function<void(const std::string&)>& log);

}  // namespace cv::devxfer
