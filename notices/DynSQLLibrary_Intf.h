#pragma once

#include <string>

// The remote data service as the client declares it.
namespace DynSQLLibrary_Intf {

inline constexpr char LibraryName[] = "DynSQLLibrary";
inline constexpr char DynSQLService_Name[] = "DynSQLService";
inline constexpr char IID_DynSQLService[] = "{02F71273-9E5C-4BD7-81EF-3BD4663EA0AB}";

// The standard data service interface that DynSQLService derives from.
inline constexpr char DataAbstractService_Name[] = "DataAbstractService";
inline constexpr char IID_DataAbstractService[] = "{4C2EC238-4FB4-434E-8CFF-ED25EEFF1525}";

inline constexpr char SQLGetData_Name[] = "SQLGetData";
inline constexpr char MyUpdateData_Name[] = "MyUpdateData";

} // namespace DynSQLLibrary_Intf

// Methods of the ancestor that this client uses. Binary values are byte strings.
class IDataAbstractService {
public:
    virtual ~IDataAbstractService() = default;
    // SQL text, include-schema flag, row limit (-1: none); returns a Bin2 stream.
    virtual std::string SQLGetData(const std::string& aSQLText, bool aIncludeSchema,
                                   int aMaxRecords) = 0;
};

class IDynSQLService : public IDataAbstractService {
public:
    virtual std::string MyUpdateData(const std::string& aTableName, const std::string& Delta) = 0;
};
