#include "store/data_hold.h"

#include "store/data_files.h"

Data_Hold::Data_Hold(std::string_view activity)
    : folder_({files::consumables, files::registry, files::wait_queue}, activity) {}

Data_Hold::~Data_Hold() = default;
