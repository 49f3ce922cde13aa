#pragma once

// The remote data service as the client calls it: the service and the one method it asks.
namespace DynSQLLibrary_Intf {

inline constexpr char DynSQLService_Name[] = "DynSQLService";
inline constexpr char SQLGetData_Name[] = "SQLGetData";

} // namespace DynSQLLibrary_Intf
