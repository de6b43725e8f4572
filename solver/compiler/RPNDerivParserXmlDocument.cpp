// The XML model document: reading it from a file or from a text into a tree, the check of the
// model type and numeric domain on its root element, and the document entry of each model kind
// that reads documents.
//
// Every problem is an entry of the solver's error text, introduced by the model number and the
// current place of the compile; the reader's own messages go to the application's logger, when
// there is one.

#include "solver/compiler/RPNDerivParserXml.h"

#include "foundation/NumberParser.h"
#include "solver/program/SolverData.h"

#include <cstring>

namespace sl
{
namespace
{
// The source kinds that name a reader (sc::SourceType).
constexpr std::uint8_t SourceFile = 0;
constexpr std::uint8_t SourceText = 1;

// What a kind's entry writes when the document file cannot be read: the Newton-Raphson entry
// writes "Cannot parse the file" and then the reader's error; the others one message.
struct FileFailure
{
    const char* message;
    bool withReaderError;
};

// Reads the document of the record's source kind and runs body on its root element. The tree
// lives for this call only. A source kind without a reader gives false without a message.
template <typename T, typename Body>
bool readDocument(const td::String& source, SolverData<T>* data, const FileFailure& fileFailure, Body&& body)
{
    switch (data->sourceKind)
    {
        case SourceText:
        {
            xml::MemoryDOMParser dom;
            if (!dom.parseMemory(source.c_str(), source.length(), nullptr, true))
            {
                data->appendError("Cannot parse xml input data");
                return false;
            }
            xmldoc::MemoryNode root = dom.getRootNode();
            return body(root);
        }
        case SourceFile:
        {
            xml::FileDOMParser dom;
            if (!dom.parseFile(source, nullptr))
            {
                data->appendError(fileFailure.message);
                if (!fileFailure.withReaderError)
                    return false;
                const tq::ParserException& e = dom.getLastError();
                const td::String& message = e.getMessage();
                if (message.isEmpty())
                    data->appendError("");
                else if (e.getLine() >= 0)
                    data->appendError("Line no=@: @", e.getLine(), message.c_str());
                else
                    data->appendError(message.c_str());
                return false;
            }
            xmldoc::FileNode root = dom.getRootNode();
            return body(root);
        }
        default:
            return false;
    }
}
} // namespace

template <typename T>
template <typename NodeIt, std::size_t N>
bool RPNDerivParser<T>::checkModelTypeAndDomain(const NodeIt& root, const char (&type)[N])
{
    static_assert(N >= 2, "a model type has at least one character");
    SolverData<T>* data = this->_pSolverData;
    const char* given = xmldoc::attrib(root, "type");
    if (!given)
    {
        data->appendError("Undefined model type!");
        return false;
    }
    if (xmldoc::attribLength(root, "type") != N - 1 || std::memcmp(given, type, N - 1) != 0)
    {
        data->appendError("Model type is not @", type);
        return false;
    }

    const char* domain = xmldoc::attrib(root, "domain");
    if constexpr (isComplex<T>)
    {
        if (!domain)
        {
            data->appendError("Numeric domain is not specified!");
            return false;
        }
        if (std::strcmp(domain, "cmplx") != 0)
        {
            data->appendError("Numeric type is not 'cmplx'");
            return false;
        }
    }
    else if (domain && std::strcmp(domain, "real") != 0)
    {
        data->appendError("Numeric type is not 'real'");
        return false;
    }

    if (const char* desc = xmldoc::attrib(root, "desc"); desc && data->pModelDesc)
        *data->pModelDesc = td::String(desc);
    // Taken as it is; the solver keeps its own precision unless the value is usable.
    if (const char* eps = xmldoc::attrib(root, "eps"); eps && *eps)
        data->eps = tq::toDouble(eps);
    return true;
}

template <typename T>
bool RPNDerivParser<T>::getFxAndJacEvaluators(const td::String& source, SolverData<T>* data)
{
    TQ_ASSERT(data);
    attachSolverData(data, nullptr, sc::ModelLevel::MainModel);
    return readDocument(source, data, FileFailure{"Cannot parse the file", true}, [this](auto& root) {
        return this->checkModelTypeAndDomain(root, "NR") && this->parseNRModelFromNode(root) != 0;
    });
}

template <typename T>
bool RPNDerivParser<T>::getFxEvaluatorsForODE(const td::String& source, SolverData<T>* data)
{
    TQ_ASSERT(data);
    // The ODE solver never refreshes limit functions: none are attached.
    data->pFnLimits = nullptr;
    attachSolverData(data, nullptr, sc::ModelLevel::MainModel);
    return readDocument(source, data, FileFailure{"Cannot parse the file!", false},
                        [this](auto& root) { return this->parseODEModel(root); });
}

template <typename T>
bool RPNDerivParser<T>::getFxAndJacEvaluatorsForDAE(const td::String& source, SolverData<T>* data)
{
    TQ_ASSERT(data);
    attachSolverData(data, nullptr, sc::ModelLevel::MainModel);
    return readDocument(source, data, FileFailure{"Cannot parse the file!", false},
                        [this](auto& root) { return this->parseDAEModel(root); });
}

template <typename T>
bool RPNDerivParser<T>::getFxAndMeasJacEvaluators(const td::String& source, SolverData<T>* data)
{
    TQ_ASSERT(data);
    attachSolverData(data, nullptr, sc::ModelLevel::MainModel);
    return readDocument(source, data, FileFailure{"Cannot parse the xml file", false},
                        [this](auto& root) { return this->parseWLSModel(root); });
}

#define SL_CHECK_TYPE(T, NodeIt)                                                                                 \
    template bool RPNDerivParser<T>::checkModelTypeAndDomain<NodeIt, 3>(const NodeIt&, const char (&)[3]);     \
    template bool RPNDerivParser<T>::checkModelTypeAndDomain<NodeIt, 4>(const NodeIt&, const char (&)[4]);
SL_XML_INSTANTIATE(SL_CHECK_TYPE)
#undef SL_CHECK_TYPE

template bool RPNDerivParser<double>::getFxAndJacEvaluators(const td::String&, SolverData<double>*);
template bool RPNDerivParser<double>::getFxEvaluatorsForODE(const td::String&, SolverData<double>*);
template bool RPNDerivParser<double>::getFxAndJacEvaluatorsForDAE(const td::String&, SolverData<double>*);
template bool RPNDerivParser<double>::getFxAndMeasJacEvaluators(const td::String&, SolverData<double>*);
template bool RPNDerivParser<std::complex<double>>::getFxEvaluatorsForODE(const td::String&,
                                                                          SolverData<std::complex<double>>*);
template bool RPNDerivParser<std::complex<double>>::getFxAndJacEvaluatorsForDAE(const td::String&,
                                                                                SolverData<std::complex<double>>*);
template bool RPNDerivParser<std::complex<double>>::getFxAndMeasJacEvaluators(const td::String&,
                                                                              SolverData<std::complex<double>>*);
template bool RPNDerivParser<std::complex<double>>::getFxAndJacEvaluators(const td::String&,
                                                                          SolverData<std::complex<double>>*);
} // namespace sl
