#pragma once
// A row of the offline list: the lesson row's look without the countdown, the lesson name in plain
// 14-point grey, and the status point and word always shown (a wider word at the right edge).

#include "Class/UI/Study/CourseListCell.h"

namespace kestro {

class OffLineSignListCell : public CourseListCell {
public:
    static constexpr const char* kReuseIdentifier = "OffLineSignListCell";

    static std::shared_ptr<OffLineSignListCell> cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath);
    OffLineSignListCell();

    void layoutSubviews() override;
};

} // namespace kestro
