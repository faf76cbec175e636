#pragma once
// An intrusive AVL tree: the nodes live in the caller's memory and derive from
// cxx::Avl_tree_node. Ordering is by a key: Traits::compare(key, node) answers < 0
// when the key lies below the node, > 0 above it, 0 when it matches (for range keys:
// overlaps); Traits::key(node) gives a node's key. No allocation, no recursion deeper
// than the tree's height (about 1.44 log2 n).

namespace cxx {

struct Avl_tree_node
{
  enum Balance : unsigned char
  {
    Left_high = 0,     // the left subtree is one level higher
    Right_high = 1,
    Balanced = 2,
  };

  Avl_tree_node *left = nullptr;
  Avl_tree_node *right = nullptr;
  unsigned char balance = Balanced;
};

template<typename Node, typename Key, typename Traits>
class Avl_tree
{
  using Base = Avl_tree_node;

public:
  // False (and the tree unchanged) when a node with a matching key is there.
  bool insert(Node *n)
  {
    bool ok = true;
    insert(_root, n, ok);
    return ok;
  }

  Node *find(Key const &k) const
  {
    Base *t = _root;
    while (t)
      {
        int c = Traits::compare(k, *node(t));
        if (c == 0)
          return node(t);
        t = c < 0 ? t->left : t->right;
      }
    return nullptr;
  }

  // Unlinks the node matching k and answers it, or null.
  Node *remove(Key const &k)
  {
    Base *out = nullptr;
    remove(_root, k, out);
    return node(out);
  }

  bool empty() const { return !_root; }

  // Visits the nodes in ascending (or descending) order until f answers true; answers
  // the node at which it stopped, or null. f must not change the tree.
  template<typename F> Node *find_first(F f) const { return walk(_root, f, false); }
  template<typename F> Node *find_last(F f) const { return walk(_root, f, true); }

  template<typename F> void for_each(F f) const
  {
    auto visit = [&](Node *n) { f(n); return false; };
    walk(_root, visit, false);
  }

  // Hands every node to dispose (which may free it) and leaves the tree empty.
  template<typename D> void remove_all(D dispose)
  {
    Base *r = _root;
    _root = nullptr;
    dispose_all(r, dispose);
  }

  // The height of the tree, and whether every node's balance byte tells the truth
  // (for tests and checks).
  int check_height(bool *ok) const { return height(_root, ok); }

private:
  static Node *node(Base *b) { return static_cast<Node *>(b); }

  template<typename F> static Node *walk(Base *t, F &f, bool reverse)
  {
    if (!t)
      return nullptr;
    if (Node *n = walk(reverse ? t->right : t->left, f, reverse))
      return n;
    if (f(node(t)))
      return node(t);
    return walk(reverse ? t->left : t->right, f, reverse);
  }

  template<typename D> static void dispose_all(Base *t, D &dispose)
  {
    if (!t)
      return;
    Base *l = t->left, *r = t->right;
    dispose_all(l, dispose);
    dispose_all(r, dispose);
    dispose(node(t));
  }

  static void rotate_right(Base *&t)
  {
    Base *l = t->left;
    t->left = l->right;
    l->right = t;
    t = l;
  }

  static void rotate_left(Base *&t)
  {
    Base *r = t->right;
    t->right = r->left;
    r->left = t;
    t = r;
  }

  // t's left subtree is two levels higher than its right: rotate. Answers whether the
  // subtree got lower than it was before the imbalance arose (false only in the
  // removal case of a balanced left child).
  static bool fix_left(Base *&t)
  {
    Base *l = t->left;
    if (l->balance != Base::Right_high)
      {
        bool const lower = l->balance == Base::Left_high;
        rotate_right(t);
        t->balance = lower ? Base::Balanced : Base::Right_high;
        t->right->balance = lower ? Base::Balanced : Base::Left_high;
        return lower;
      }
    Base *lr = l->right;
    unsigned char const b = lr->balance;
    rotate_left(t->left);
    rotate_right(t);
    t->left->balance = b == Base::Right_high ? Base::Left_high : Base::Balanced;
    t->right->balance = b == Base::Left_high ? Base::Right_high : Base::Balanced;
    t->balance = Base::Balanced;
    return true;
  }

  static bool fix_right(Base *&t)
  {
    Base *r = t->right;
    if (r->balance != Base::Left_high)
      {
        bool const lower = r->balance == Base::Right_high;
        rotate_left(t);
        t->balance = lower ? Base::Balanced : Base::Left_high;
        t->left->balance = lower ? Base::Balanced : Base::Right_high;
        return lower;
      }
    Base *rl = r->left;
    unsigned char const b = rl->balance;
    rotate_right(t->right);
    rotate_left(t);
    t->right->balance = b == Base::Left_high ? Base::Right_high : Base::Balanced;
    t->left->balance = b == Base::Right_high ? Base::Left_high : Base::Balanced;
    t->balance = Base::Balanced;
    return true;
  }

  // Answers whether the subtree grew by one level.
  static bool insert(Base *&t, Node *n, bool &ok)
  {
    if (!t)
      {
        n->left = n->right = nullptr;
        n->balance = Base::Balanced;
        t = n;
        return true;
      }
    int c = Traits::compare(Traits::key(*n), *node(t));
    if (c == 0)
      {
        ok = false;
        return false;
      }
    if (c < 0)
      {
        if (!insert(t->left, n, ok))
          return false;
        switch (t->balance)
          {
          case Base::Right_high: t->balance = Base::Balanced; return false;
          case Base::Balanced: t->balance = Base::Left_high; return true;
          default: fix_left(t); return false;
          }
      }
    if (!insert(t->right, n, ok))
      return false;
    switch (t->balance)
      {
      case Base::Left_high: t->balance = Base::Balanced; return false;
      case Base::Balanced: t->balance = Base::Right_high; return true;
      default: fix_right(t); return false;
      }
  }

  // The left (right) subtree of t got one level lower: answers whether t did.
  static bool left_lower(Base *&t)
  {
    switch (t->balance)
      {
      case Base::Left_high: t->balance = Base::Balanced; return true;
      case Base::Balanced: t->balance = Base::Right_high; return false;
      default: return fix_right(t);
      }
  }

  static bool right_lower(Base *&t)
  {
    switch (t->balance)
      {
      case Base::Right_high: t->balance = Base::Balanced; return true;
      case Base::Balanced: t->balance = Base::Left_high; return false;
      default: return fix_left(t);
      }
  }

  static bool remove_min(Base *&t, Base *&min)
  {
    if (!t->left)
      {
        min = t;
        t = t->right;
        return true;
      }
    return remove_min(t->left, min) && left_lower(t);
  }

  // Answers whether the subtree got one level lower.
  static bool remove(Base *&t, Key const &k, Base *&out)
  {
    if (!t)
      return false;
    int c = Traits::compare(k, *node(t));
    if (c < 0)
      return remove(t->left, k, out) && left_lower(t);
    if (c > 0)
      return remove(t->right, k, out) && right_lower(t);
    out = t;
    if (!t->left || !t->right)
      {
        t = t->left ? t->left : t->right;
        return true;
      }
    Base *min;
    bool lower = remove_min(t->right, min);
    min->left = t->left;
    min->right = t->right;
    min->balance = t->balance;
    t = min;
    return lower && right_lower(t);
  }

  static int height(Base *t, bool *ok)
  {
    if (!t)
      return 0;
    int l = height(t->left, ok), r = height(t->right, ok);
    unsigned char want = l == r ? Base::Balanced : l > r ? Base::Left_high : Base::Right_high;
    if (t->balance != want || l - r > 1 || r - l > 1)
      *ok = false;
    return 1 + (l > r ? l : r);
  }

  Base *_root = nullptr;
};

} // namespace cxx
