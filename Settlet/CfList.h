// CCfList: the configuration store, one sorted list of CCfItem pointers
// filled from layered text files.
//
// Each loaded file forms one level (0, 1, ... in load order); a later level
// overrides an earlier one entry by entry, and the user's level is written
// back at exit. An entry looked up in a node that lacks it is taken from the
// nearest ancestor node that has it. Names compare without regard to case.
//
// File format, one item a line:   node`entry={value}
// The node is a path of names joined by backquotes and may be empty; the
// value may also be enclosed in (), [], "" or ''. Lines starting with "/" or
// "#" are comments.
//
// The list does not own its items in its destructor: whoever fills it
// empties it with Close or RemoveAll(TRUE) first. Every operation (loads,
// saves, lookups, writes, node and entry lists, Close) holds the list's one
// recursive lock, so that a loader thread may fill it while another thread
// reads it; an item pointer handed out is the caller's to guard.
#pragma once

#include "CfItem.h"
#include "base/Collections.h"
#include "base/Geometry.h"
#include "base/String.h"

#include <mutex>

class CCfList : public CObArray {
 public:
  // The longest line the loader reads (1 MiB); a longer one is skipped whole
  // and logged, and the savers refuse a value that would write one.
  static constexpr int kMaxLine = 1 << 20;

  CCfList();
  ~CCfList() override;
  CCfList(const CCfList&) = delete;
  CCfList& operator=(const CCfList&) = delete;

  // Compares at most nCount characters (no limit when negative) as upper
  // case; leaves both cursors at the first difference.
  virtual int Compare(LPCSTR& pszLeft, LPCSTR& pszRight, int nCount);
  // By the sort order: 0 keys, 1 node paths, 2 entries, 3 values.
  virtual int Compare(const CCfItem* pLeft, const CCfItem* pRight);
  // Empties the list; with bDelete the items are destroyed too.
  virtual void RemoveAll(BOOL bDelete);
  virtual CString GetString(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, LPCSTR pszDefault);
  virtual int GetIndex(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, int nDefault);
  virtual double GetNumber(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, double dDefault);
  virtual CPoint GetPoint(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, CPoint ptDefault);
  virtual CRect GetRect(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, CRect rcDefault);

  CCfItem* GetAt(int nIndex) const { return static_cast<CCfItem*>(CObArray::GetAt(nIndex)); }

  // 1 with the position of the first equal item; 0 with the insertion place.
  int Search(const CCfItem* pItem, int& nPosition);
  // Inserts at the sorted place and returns it; an equal item, when
  // duplicates are not allowed, is left in place and its position returned
  // (the caller keeps the item).
  int Insert(CCfItem* pItem);
  void Sort();
  // Sorts the items from first to last, both included.
  void QuickSort(int nFirst, int nLast);

  int GetItemIndex(LPCSTR pszNode, LPCSTR pszEntry);
  CCfItem* GetItem(LPCSTR pszNode, LPCSTR pszEntry);
  int GetValue(LPCSTR pszNode, LPCSTR pszEntry, CString& strValue);
  // Updates the exact item (1) or inserts a new one (0).
  int SetValue(LPCSTR pszNode, LPCSTR pszEntry, LPCSTR pszValue, BOOL bChanged);
  int DeleteLeaf(LPCSTR pszNode, LPCSTR pszEntry, int nLevel);
  int DeleteNode(LPCSTR pszNode, int nLevel);

  int GetStringEx(CString& strValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry);
  int GetIndexEx(int& nValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry);
  int GetNumberEx(double& dValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry);
  int GetPointEx(CPoint& ptValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry);
  int GetRectEx(CRect& rcValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry);

  // Distinct paths of the direct child nodes of a node; returns the array size.
  int GetNodeList(LPCSTR pszNode, CStringArray& arrNodes);
  // Items named entry in the direct child nodes of a node, shared; returns the list size.
  int GetEntryList(LPCSTR pszNode, LPCSTR pszEntry, CCfList& list);

  int Close(LPVOID = nullptr, LPVOID = nullptr);
  BOOL IsIndexValid(int nIndex) const { return nIndex >= 0 && nIndex < GetSize(); }
  void SetDuplicate(BOOL bDuplicate) { m_bDuplicate = bDuplicate; }
  void SetOrder(int nOrder) { m_nOrder = nOrder; }
  int GetOrder() const { return m_nOrder; }
  void SetLevel(int nLevel) { m_nLevel = nLevel; }
  int GetLevel() const { return m_nLevel; }
  int GetUserLevel() const { return m_nUserLevel; }
  CCfList* GetDeletedList() { return m_pDeleted; }

  // Opens a new level and reads the file into it; mode 2 makes it the user
  // level. 1 when read, 0 when the file could not be opened (the level stays,
  // so that saving it creates the file).
  int LoadFile(LPCSTR pszPath, int nMode);
  // Rewrites the file of a level with its items and every changed item, less
  // the deleted ones. 0 for an invalid level or when the file could not be
  // written; the deleted items are then kept for the next save. An item
  // whose value the file cannot hold (blanks or tabs at its edges, a line
  // end inside, no delimiter that lets it through) is logged and left out,
  // the others are written, and the result is 0.
  int SaveFile(int nLevel);
  // Writes every item, in list order, to the file, replacing it in one step
  // once the whole text is on disc (a symbolic link is written through); 1
  // on success. Values the file cannot hold are logged and left out (0).
  int FlushFile(LPCSTR pszPath);

 private:
  void ParseLine(char* pszLine);
  void MoveToDeleted(int nIndex);

  BOOL m_bDuplicate = FALSE;
  int m_nLevel = -1;
  int m_nUserLevel = -1;
  int m_nOrder = 0;
  CCfList* m_pDeleted = nullptr;
  BOOL m_bLoading = FALSE;
  CStringArray m_arrLevelPaths;
  int m_nNewFileMode = 0666;  // of a file that FlushFile creates, less the umask
  mutable std::recursive_mutex m_mutex;
};
