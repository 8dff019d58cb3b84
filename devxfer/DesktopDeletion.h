// Deleting a desktop article for a handheld: the record from every list of the store, its article file and its pictures.
#pragma once

#include "store/ArticleStore.h"

namespace cv::devxfer {

// Takes the record out of the store and deletes its article file; when that file went, its
// pictures too ("<32 digits>_*" in "images"). The caller holds the store's lock. The store's
// own DeleteArticles will take this place once the store has it.
void DeleteArticleFromDesktop(store::CArticleStore& store, store::CArticleRecord* record);

}  // namespace cv::devxfer
