#pragma once
// A single-threaded shared cell: the owners hold it by reference count and
// borrow its value for one change at a time. A second borrow while one is
// held is a programming error and is refused loudly, so that a change never
// runs against a value half-way through another change.

#include <memory>
#include <stdexcept>

namespace mail {

template <typename T>
class SharedCell {
 public:
  template <typename... Args>
  explicit SharedCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  SharedCell(const SharedCell&) = delete;
  SharedCell& operator=(const SharedCell&) = delete;

  class Borrow {
   public:
    explicit Borrow(SharedCell& cell) : cell_(&cell) {
      if (cell.borrowed_) throw std::logic_error("view state borrowed twice");
      cell.borrowed_ = true;
    }
    Borrow(Borrow&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() {
      if (cell_) cell_->borrowed_ = false;
    }
    T* operator->() const { return &cell_->value_; }
    T& operator*() const { return cell_->value_; }

   private:
    SharedCell* cell_;
  };

  // Exclusive access until the returned value goes away.
  [[nodiscard]] Borrow borrow() { return Borrow(*this); }
  // Reading between changes (drawing, accessibility, tests).
  [[nodiscard]] const T& peek() const { return value_; }
  [[nodiscard]] bool borrowed() const { return borrowed_; }

 private:
  T value_;
  bool borrowed_ = false;
};

}  // namespace mail
