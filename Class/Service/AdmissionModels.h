#pragma once
// Replies of the freshman admission functions.

#include "Class/Service/BaseModel.h"

namespace kestro {

// "Member_Rookie_PersonInfo_show"; the same keys are sent by "Member_Rookie_PersonInfo".
struct FreshManDetailIfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, id_card),
        (Text, high_school),
        (Text, home_adress),
        (Text, parents),
        (Text, relationship),
        (Text, contact),
        (Text, anticipate_date),
        (Text, want_new_phone)) // "0" off, else on
};

// "Member_Rookie_Guide".
struct AdmissionGuideInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, url),
        (Text, pk_info))
};

// One item of the admission checklist.
struct AdmissionProjectInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, item_name),
        (Integer, item_type),     // 0: done by the freshman with a button
        (Dictionary, item_value), // the button's titles "before" and "after"
        (Text, is_required),      // "0" optional
        (Text, pk_item),
        (Text, item_status))      // "0" not done
};

// "Member_Rookie_Item_List".
struct AdmissionProjectList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<AdmissionProjectInfo>, list))
};

struct AdmissionDetailInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, item_name),
        (Text, is_required),
        (Text, is_ok), // "0" not done
        (Text, pk_item))
};

// "Member_Rookie_Person_Item".
struct AdmissionDetailList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<AdmissionDetailInfo>, list))
};

} // namespace kestro
