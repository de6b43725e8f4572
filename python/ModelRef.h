#pragma once
// What a Python model object holds: the address of a model that belongs to the caller, not to
// Python, and the mark that the caller has released it.
//
// A model is freed only by its release(): the Python object is a non-owning view, so its
// collection leaves the model alive. The released mark is kept in the view, not looked up by
// the model's address: after release() the allocator may hand the same address to the next
// model, and that model's view must work while the old one keeps refusing.
//
// The solver interface of a model ("IStatic" or "IDynamic") lives inside the model. Its Python
// object is a second view that asks the model's view whether the model still exists; the
// binding keeps the model's view alive for as long as the interface view exists.

#include <stdexcept>

namespace vx
{
// The part of a model view that the interface views consult.
class ReleaseMark
{
public:
    bool isReleased() const noexcept { return _released; }

    // Every call through a view of a released model refuses here, before the model is touched.
    void ensureAlive() const
    {
        if (_released)
            throw std::runtime_error("model released");
    }

protected:
    ReleaseMark() = default;
    ~ReleaseMark() = default;
    void markReleased() noexcept { _released = true; }

private:
    bool _released = false;
};

// The Python object of one model (Model is one of the sc::IModel instances).
template <typename Model>
class ModelRef : public ReleaseMark
{
public:
    explicit ModelRef(Model* model) noexcept
        : _model(model)
    {
    }
    ModelRef(const ModelRef&) = delete;
    ModelRef& operator=(const ModelRef&) = delete;

    Model& model() const
    {
        ensureAlive();
        return *_model;
    }

    // Frees the model; the mark is set first, so the view refuses even if release() throws.
    void release()
    {
        Model& m = model();
        markReleased();
        _model = nullptr;
        m.release();
    }

private:
    Model* _model;
};

// The Python object of a model's solver interface (Kind is sc::IStatic or sc::IDynamic).
template <typename Kind>
class SolverRef
{
public:
    SolverRef(const ReleaseMark& owner, Kind& part) noexcept
        : _owner(&owner)
        , _part(&part)
    {
    }
    SolverRef(const SolverRef&) = delete;
    SolverRef& operator=(const SolverRef&) = delete;

    Kind& part() const
    {
        _owner->ensureAlive();
        return *_part;
    }

private:
    const ReleaseMark* _owner; // the model's view, kept alive by the binding
    Kind* _part;
};
}
