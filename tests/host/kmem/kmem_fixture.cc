#include "kmem_fixture.h"
namespace Host_pt { Host_tables *tables; }
// Kip::init's page; the tests hand their own pages to everything else.
Qb::Kip kernel_info_page;
std::vector<std::unique_ptr<Table_pool::Table>> Table_pool::tables;
int Table_pool::budget;
