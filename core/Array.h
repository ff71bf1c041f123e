#pragma once
#include <cstdint>
#include <new>

#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// A growable array of plain values (int, double, Point3D) that reports a
// failed allocation through its own status instead of throwing. The members
// keep the order storage, count, capacity, status, and the destructor is the
// one virtual member, so the layout matches what callers of the core expect.
template <class T>
class Array {
public:
    // Empty, room for 4.
    Array() : Array(0, 4) {}
    // Empty, room for `capacity`.
    explicit Array(int32_t capacity) : Array(0, capacity) {}
    // `count` elements of 0, room for at least `count`.
    Array(int32_t count, int32_t capacity)
        : storage_(nullptr), count_(0), capacity_(0), status_(__LINE__, "Array", "") {
        if (count < 0) count = 0;
        if (capacity < count) capacity = count;
        storage_ = Allocate(capacity);
        if (storage_ == nullptr) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "Array", "");
            return;
        }
        capacity_ = capacity;
        for (int32_t i = 0; i < count; ++i) storage_[i] = T{};
        count_ = count;
    }

    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    virtual ~Array() {
        delete[] storage_;
        storage_ = nullptr;
    }

    int32_t GetSize() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    const Status& GetStatus() const { return status_; }

    T& operator[](int32_t i) { return storage_[i]; }
    const T& operator[](int32_t i) const { return storage_[i]; }
    T* Data() { return storage_; }
    const T* Data() const { return storage_; }

    // Appends `value`; false (and code 3) when the storage cannot grow.
    bool Add(const T& value) {
        if (count_ == capacity_) {
            if (capacity_ == INT32_MAX) {
                status_ = Status(0, Status::AllocationFailure, __LINE__, "Array", "");
                return false;
            }
            const int64_t grown = capacity_ < 4 ? 4 : int64_t{capacity_} * 2;
            if (!Reserve(grown > INT32_MAX ? INT32_MAX : static_cast<int32_t>(grown))) return false;
        }
        storage_[count_++] = value;
        return true;
    }

    // Sets the count to n; new elements are 0. A negative n empties the array
    // and keeps its storage. False (and code 3, nothing else changed) when the
    // storage cannot grow.
    bool Resize(int32_t n) {
        if (n < 0) n = 0;
        if (n > capacity_ && !Reserve(n)) return false;
        for (int32_t i = count_; i < n; ++i) storage_[i] = T{};
        count_ = n;
        return true;
    }

    void Clear() { count_ = 0; }

private:
    static T* Allocate(int32_t n) { return new (std::nothrow) T[n > 0 ? n : 1]; }

    bool Reserve(int32_t capacity) {
        T* grown = Allocate(capacity);
        if (grown == nullptr) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "Array", "");
            return false;
        }
        for (int32_t i = 0; i < count_; ++i) grown[i] = storage_[i];
        delete[] storage_;
        storage_ = grown;
        capacity_ = capacity;
        return true;
    }

    T* storage_;
    int32_t count_;
    int32_t capacity_;
    Status status_;
};

}  // namespace Velmor::Metrology::Analysis::Core
