// Internal: the circular doubly linked list behind a stream queue.
//
// The list hangs off a sentinel head that is an element itself, so that
// insertion and removal never test for an end: the head's pstNext is the
// oldest element, its pstPrev the newest, and an empty list is the head
// linked to itself. An element out of any list is linked to itself too.
#ifndef KESTRANE_SVR_LIST_H
#define KESTRANE_SVR_LIST_H

#include "svr_squeue.h"

static inline void SvrListInit(SVR_QUEUE_ELEM_S *pstNode)
{
    pstNode->pstNext = pstNode;
    pstNode->pstPrev = pstNode;
}

static inline bool SvrListIsEmpty(const SVR_QUEUE_ELEM_S *pstHead)
{
    return pstHead->pstNext == pstHead && pstHead->pstPrev == pstHead;
}

static inline SVR_QUEUE_ELEM_S *SvrListOldest(SVR_QUEUE_ELEM_S *pstHead)
{
    return pstHead->pstNext;
}

// The element after pstNode towards the newest end; the head follows the
// newest element.
static inline SVR_QUEUE_ELEM_S *SvrListNewer(const SVR_QUEUE_ELEM_S *pstNode)
{
    return pstNode->pstNext;
}

// Appends at the newest end, which is just before the head.
static inline void SvrListInsertBefore(SVR_QUEUE_ELEM_S *pstHead, SVR_QUEUE_ELEM_S *pstNode)
{
    SVR_QUEUE_ELEM_S *pstNewest = pstHead->pstPrev;
    pstNode->pstNext = pstHead;
    pstNode->pstPrev = pstNewest;
    pstNewest->pstNext = pstNode;
    pstHead->pstPrev = pstNode;
}

// Unlinks the element and leaves it linked to itself.
static inline void SvrListRemove(SVR_QUEUE_ELEM_S *pstNode)
{
    pstNode->pstPrev->pstNext = pstNode->pstNext;
    pstNode->pstNext->pstPrev = pstNode->pstPrev;
    SvrListInit(pstNode);
}

#endif // KESTRANE_SVR_LIST_H
