#pragma once
// Test support: statement token records as the model loader stores them, made from a statement
// text with the model language's lexer, with names resolved against small symbol tables.
//
// Resolution follows the loader's statement pass: a label is looked up among the variables,
// then the parameters, distributions and statistics (kinds 1, 2, 66, 67, id = index); "@main"
// "." name reaches the main model's variables and parameters (attribute byte 1); an unknown
// label stays kind 0. Columns are the lexer's plus 1.

#include "solver/frontend/DefaultVocabulary.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/frontend/TokenizerBase.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace exprtest
{
struct Symbols
{
    std::map<std::string, std::uint32_t> vars, params, distribs, stats;
    std::map<std::string, std::uint32_t> mainVars, mainParams; // reached through "@main."
};

// A token store with one line record per statement.
class Statements
{
public:
    explicit Statements(const Symbols& symbols, bool complex = false)
        : _symbols(symbols)
    {
        sc::test::prepareDefaultVocabulary();
        _lexer.setVocabulary(0);
        _lexer.setComplex(complex);
        _lexer.setAttribBrackets(false);
    }

    // Adds a statement at the given line number; returns its line index.
    std::uint32_t add(const std::string& text, std::uint32_t lineNo = 1)
    {
        sc::_tl rec;
        rec.line = lineNo;
        rec.firstToken = _tokens.size();
        _lexer.setLine(text.c_str());
        int refState = 0; // 1 after "@main", 2 after "@main."
        for (;;)
        {
            const sc::Token kind = _lexer.getNextToken();
            if (kind == sc::Token::EndOfLine || kind == sc::Token::LineComment || kind == sc::Token::Error)
                break;
            sc::_TokV t;
            t.kind = kind;
            t.id = static_cast<std::uint32_t>(_lexer.getSignedID());
            t.column = static_cast<std::uint16_t>(_lexer.getTokenColumn() + 1);
            t.attrib = 0;
            const std::string word = _lexer.getTokenChars();
            if (kind == sc::Token::Reserved && t.id == unsigned(sc::ReservedID::Main))
            {
                refState = 1;
                continue;
            }
            if (refState == 1)
            {
                refState = kind == sc::Token::Dot ? 2 : 0;
                continue;
            }
            if (refState == 2)
            {
                refState = 0;
                t.attrib = 1;
                if (auto it = _symbols.mainVars.find(word); it != _symbols.mainVars.end())
                    t.kind = sc::Token::Var, t.id = it->second;
                else if (auto jt = _symbols.mainParams.find(word); jt != _symbols.mainParams.end())
                    t.kind = sc::Token::Param, t.id = jt->second;
                _tokens.push_back(t);
                continue;
            }
            switch (kind)
            {
            case sc::Token::Label:
                resolve(word, t);
                break;
            case sc::Token::Integer:
                t.setInt(static_cast<std::int32_t>(std::atoi(word.c_str())));
                break;
            case sc::Token::Real:
            case sc::Token::Imaginary:
                t.setDouble(std::strtod(word.c_str(), nullptr));
                break;
            case sc::Token::SpecialConst:
                t.setDouble(sc::SpecialConstantValues[t.id]);
                break;
            default:
                break;
            }
            _tokens.push_back(t);
        }
        rec.nTokens = _tokens.size() - rec.firstToken;
        _lines.push_back(rec);
        return _lines.size() - 1;
    }

    // Adds a statement of ready token records.
    std::uint32_t addRecords(const std::vector<sc::_TokV>& records, std::uint32_t lineNo = 1)
    {
        sc::_tl rec;
        rec.line = lineNo;
        rec.firstToken = _tokens.size();
        for (const sc::_TokV& t : records)
            _tokens.push_back(t);
        rec.nTokens = _tokens.size() - rec.firstToken;
        _lines.push_back(rec);
        return _lines.size() - 1;
    }

    sc::TokenizedModel::iterator at(std::uint32_t lineIndex) const
    {
        return sc::TokenizedModel::iterator(&_lines, &_tokens, nullptr, lineIndex, _lines.size());
    }

    const sc::TokenizedModel::ExpressionTokens& tokens() const { return _tokens; }
    sc::TokenizedModel::ExpressionTokens& tokens() { return _tokens; }

private:
    void resolve(const std::string& word, sc::_TokV& t) const
    {
        const std::pair<const std::map<std::string, std::uint32_t>*, sc::Token> maps[] = {
            {&_symbols.vars, sc::Token::Var},
            {&_symbols.params, sc::Token::Param},
            {&_symbols.distribs, sc::Token::Distrib},
            {&_symbols.stats, sc::Token::Stat}};
        for (const auto& [map, kind] : maps)
        {
            if (auto it = map->find(word); it != map->end())
            {
                t.kind = kind;
                t.id = it->second;
                return;
            }
        }
    }

    const Symbols& _symbols;
    sc::TokenizerBase<true> _lexer;
    sc::TokenizedModel::ExpressionTokens _tokens;
    sc::TokenizedModel::Lines _lines;
};
} // namespace exprtest
