"""The module's classes, enumerations, functions and their argument rules: everything that holds
before a model is loaded."""

import pytest

import Vendrix as V

ENUMS = {
    V.Solution: {
        "OK": 0, "BaseOK": 1, "Iterating": 2, "LimitFix": 3, "NewPass": 4, "EmptyMatrix": 5,
        "FactorizationError": 6, "SolutionError": 7, "Oscillation": 8, "MaximumIteration": 10,
        "SubmodelFailed": 11,
    },
    V.StaticProblem: {"NLE": 0, "WLS": 1},
    V.DynamicProblem: {"ODE": 0, "DAE": 1},
    V.ModelType: {"StaticReal": 0, "StaticComplex": 1, "DynamicReal": 2},
}

MODEL_CLASSES = [V.IRealStaticModel, V.IComplexStaticModel, V.IRealDynamicModel]

MODEL_METHODS = [
    ("setSolutionOptions", "Sets various solution options"),
    ("setLogger", "Sets the logger. If null there will be no logging."),
    ("initFromFile", "Loads model from file and creates all nrequired expression trees for Jacobians, "
                     "implicit DAE solvers, etc"),
    ("initFromString", "Loads model from string variable and creates all nrequired expression trees for "
                       "Jacobians, implicit DAE solvers, etc"),
    ("getNumberOfVariables", "Returns number of variables in the main model."),
    ("getNumberOfParameters", "Returns number of parameters in the main model."),
    ("getVariableIndex", "Returns variable index for a given variable name."),
    ("getParameterIndex", "Returns parameter index for a given parameter name."),
    ("getVariableNames", "Returns a vector with all variable names."),
    ("getParameterNames", "Returns a vector with all parameter names."),
    ("getOutputSymbolIndices", "Returns a vector with all output symbol indices."),
    ("getOutputSymbolNames", "Returns a vector with all output symbol names."),
    ("getAllParameterValues", None),
    ("getParameterValues", None),
    ("getVariableValues", None),
    ("getOutputSymbolValues", None),
    ("setVariableValues", "Sets variable values"),
    ("setParameterValues", "Set parameter values for selected indices."),
    ("getSolverInterface", "Returns solver interface (static or dynamic depending on the model type)"),
    ("release", "(Optional) Manually release the model and free the memory."),
]


def doc_text(fn):
    """The doc string below the binding library's signature line, or None."""
    lines = fn.__doc__.split("\n", 1)
    text = lines[1].strip() if len(lines) > 1 else ""
    return text or None


def signature(fn):
    return fn.__doc__.split("\n", 1)[0]


def test_registration_order():
    names = [n for n in vars(V) if not n.startswith("_")]
    assert names == [
        "String", "DoubleVector", "ComplexVector", "UintVector", "StringVector", "Solution", "ILog",
        "StaticProblem", "IStatic", "DynamicProblem", "IDynamic", "SolutionOptions", "ModelType",
        "IRealStaticModel", "IComplexStaticModel", "IRealDynamicModel", "getConsoleLogger",
        "createRealStaticModel", "createComplexStaticModel", "createRealDynamicModel",
    ]


@pytest.mark.parametrize("enum", ENUMS, ids=lambda e: e.__name__)
def test_enumeration_members(enum):
    members = ENUMS[enum]
    assert {name: int(value) for name, value in enum.__members__.items()} == members
    for name, value in members.items():
        member = getattr(enum, name)
        assert enum(value) == member and member.name == name
        assert not hasattr(V, name)  # members are not copied into the module


def test_enumerations_are_plain():
    # Built from an int without a range check; a value without a member keeps its value.
    nine = V.Solution(9)
    assert int(nine) == 9 and nine == V.Solution(9) and nine != V.Solution.Oscillation
    assert nine.name == "???"
    assert V.StaticProblem(1) == V.StaticProblem.WLS
    with pytest.raises(TypeError):
        V.Solution.OK + 1
    # Another enumeration with the same value is another thing.
    assert V.StaticProblem.NLE != V.DynamicProblem.ODE


def test_model_classes_have_the_twenty_methods_in_order():
    for cls in MODEL_CLASSES:
        methods = [n for n in vars(cls) if not n.startswith("_")]
        assert methods == [name for name, _ in MODEL_METHODS], cls.__name__
        for name, doc in MODEL_METHODS:
            assert doc_text(getattr(cls, name)) == doc, name


def test_value_vector_types_by_model_kind():
    assert "DoubleVector" in signature(V.IRealStaticModel.getVariableValues)
    assert "ComplexVector" in signature(V.IComplexStaticModel.setVariableValues)
    assert "DoubleVector" in signature(V.IRealDynamicModel.setParameterValues)
    assert "UintVector" in signature(V.IRealDynamicModel.setParameterValues)
    assert "IStatic" in signature(V.IComplexStaticModel.getSolverInterface)
    assert "IDynamic" in signature(V.IRealDynamicModel.getSolverInterface)


def test_solver_interfaces_defaults_and_docs():
    assert doc_text(V.IStatic.solve) == "Solves the static model"
    assert signature(V.IStatic.solve).endswith("-> Vendrix.Solution")
    expected = {
        "reset": ("t0: float = 0.0", "Resets internal variables and time and solves initial value. User is "
                                     "responsible to set other parameters before calling this method"),
        "step": ("nSteps: int = 1", "Solves ODE/DAE equaitons nSteps times"),
        "getStepSize": ("", "Returns integraion step size"),
        "setStepSize": ("arg0: float", "Sets integration step size"),
    }
    assert [n for n in vars(V.IDynamic) if not n.startswith("_")] == list(expected)
    for name, (argument, doc) in expected.items():
        fn = getattr(V.IDynamic, name)
        assert argument in signature(fn) and doc_text(fn) == doc, name


def test_module_function_defaults_and_docs():
    for fn, problem, model, doc in [
        (V.createRealStaticModel, "StaticProblem", "IRealStaticModel", "Creates real valued static model."),
        (V.createComplexStaticModel, "StaticProblem", "IComplexStaticModel", "Creates complex valued static model."),
        (V.createRealDynamicModel, "DynamicProblem", "IRealDynamicModel", "Creates real valued dynamid model."),
    ]:
        assert signature(fn) == (
            f"{fn.__name__}(problemType: Vendrix.{problem}, pLog: Vendrix.ILog = None, maxIter: int = 1000)"
            f" -> Vendrix.{model}")
        assert doc_text(fn) == doc
    assert doc_text(V.getConsoleLogger) is None


def test_console_logger_is_one_object():
    log = V.getConsoleLogger()
    assert isinstance(log, V.ILog) and log is V.getConsoleLogger()


@pytest.mark.parametrize("cls", [V.ILog, V.IStatic, V.IDynamic, V.SolutionOptions] + MODEL_CLASSES,
                         ids=lambda c: c.__name__)
def test_no_constructor_is_bound(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize(
    "call",
    [
        lambda: V.createRealStaticModel(0),                          # an int is no enumeration
        lambda: V.createRealStaticModel(V.DynamicProblem.ODE),       # nor another enumeration
        lambda: V.createRealDynamicModel(V.StaticProblem.NLE),
        lambda: V.createRealStaticModel(V.StaticProblem.NLE, None, -1),
        lambda: V.createComplexStaticModel(V.StaticProblem.NLE, None, 1 << 32),
        lambda: V.createRealStaticModel(V.StaticProblem.NLE, maxIter=10.0),
        lambda: V.createRealStaticModel(V.StaticProblem.NLE, pLog=V.String("x")),
    ],
)
def test_factory_arguments_of_the_wrong_type(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "create, kind",
    [
        (V.createRealStaticModel, V.StaticProblem(2)),
        (V.createComplexStaticModel, V.StaticProblem(255)),
        (V.createRealDynamicModel, V.DynamicProblem(7)),
    ],
)
def test_unknown_problem_kind(create, kind):
    with pytest.raises(ValueError, match="^unknown problem kind$"):
        create(kind)


@pytest.mark.parametrize(
    "create, kind",
    [
        (V.createRealStaticModel, V.StaticProblem.NLE),
        (V.createRealStaticModel, V.StaticProblem.WLS),
        (V.createComplexStaticModel, V.StaticProblem.NLE),
        (V.createComplexStaticModel, V.StaticProblem.WLS),
        (V.createRealDynamicModel, V.DynamicProblem.ODE),
        (V.createRealDynamicModel, V.DynamicProblem.DAE),
    ],
)
def test_every_factory_and_kind_gives_an_empty_model(create, kind):
    m = create(kind, V.getConsoleLogger(), 5)
    try:
        assert (m.getNumberOfVariables(), m.getNumberOfParameters()) == (0, 0)
        assert len(m.getVariableNames()) == 0 and len(m.getOutputSymbolIndices()) == 0
        assert isinstance(m.getSolverInterface(), V.IStatic if create is not V.createRealDynamicModel else V.IDynamic)
    finally:
        m.release()
