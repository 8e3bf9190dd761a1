// The PDF writer: the table is laid out once (column widths from the font's measures, rows per
// page from the page's height) so that every page can say how many pages there are, then drawn
// page by page with QPainter on a QPdfWriter.
#include "orv/books/report_pdf.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace orv::books::report {
namespace {

QString Q(const std::string& s) {
  QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
  q.replace(QLatin1String("\r\n"), QLatin1String(" "));
  q.replace(QLatin1Char('\n'), QLatin1Char(' '));
  q.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return q;
}

// A QGuiApplication for as long as the writing lasts, when the process has none. Without a
// display the offscreen platform is used.
std::unique_ptr<QGuiApplication> EnsureApplication() {
  if (QCoreApplication::instance()) return nullptr;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "orvdb";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

void WritePdf(const Table& t, const std::filesystem::path& file) {
  const auto app = EnsureApplication();
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(300);
  const QPageLayout portrait(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                             QMarginsF(14, 14, 14, 14), QPageLayout::Millimeter);
  writer.setPageLayout(portrait);
  writer.setTitle(Q(t.title));
  writer.setCreator(QStringLiteral("orvdb"));

  QFont body(QStringLiteral("DejaVu Sans"));
  body.setPointSizeF(8.5);
  QFont bold = body;
  bold.setBold(true);
  QFont heading = bold;
  heading.setPointSizeF(12);
  QFont small = body;
  small.setPointSizeF(7.5);
  const QFontMetricsF fm(body, &writer), fb(bold, &writer), fh(heading, &writer);
  const double gap = fm.horizontalAdvance(QStringLiteral("   "));
  const double indent = fm.horizontalAdvance(QStringLiteral("    "));
  const double line_h = fb.height() * 1.35;

  // Column widths: the widest cell of each column.
  const size_t n = t.columns.size();
  std::vector<double> widths(n, 0);
  for (size_t i = 0; i < n; ++i) widths[i] = fb.horizontalAdvance(Q(t.columns[i].heading));
  for (const Row& r : t.rows)
    for (size_t i = 0; i < n && i < r.cells.size(); ++i) {
      const QFontMetricsF& m = r.emphasis ? fb : fm;
      double w = m.horizontalAdvance(Q(r.cells[i]));
      if (i == 0) w += indent * r.indent;
      widths[i] = std::max(widths[i], w);
    }
  auto total = [&] {
    double s = gap * double(n - 1);
    for (double w : widths) s += w;
    return s;
  };
  // A table wider than a portrait page is printed across the page.
  if (total() > writer.width())
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(14, 14, 14, 14), QPageLayout::Millimeter));
  const double page_w = writer.width(), page_h = writer.height();
  // Still too wide: the text columns share what the amounts leave, each up to one common cap,
  // so that short columns (dates, numbers) keep their width and only the long ones are cut
  // (their texts elided).
  if (total() > page_w) {
    double room = page_w - gap * double(n - 1);
    std::vector<double> text;
    for (size_t i = 0; i < n; ++i) {
      if (t.columns[i].amount)
        room -= widths[i];
      else
        text.push_back(widths[i]);
    }
    std::sort(text.begin(), text.end());
    double cap = room / double(std::max<size_t>(1, text.size()));
    for (size_t k = 0; k < text.size(); ++k) {
      const double share = room / double(text.size() - k);
      if (text[k] > share) {
        cap = share;
        break;
      }
      room -= text[k];
      cap = text[k];
    }
    for (size_t i = 0; i < n; ++i)
      if (!t.columns[i].amount) widths[i] = std::min(widths[i], std::max(cap, 0.0));
  }
  // What is left over goes to the first column, so the amounts meet the right margin.
  if (total() < page_w) widths[0] += page_w - total();

  QPainter p;
  if (!p.begin(&writer)) throw std::runtime_error("cannot write the PDF file " + file.string());

  const double top = fh.height() * 1.2 + fb.height() * 1.6 + line_h * 1.4;
  const double bottom = page_h - fm.height() * 2;
  const auto rows_per_page = std::max<size_t>(1, size_t((bottom - top) / line_h));
  const size_t pages = std::max<size_t>(1, (t.rows.size() + rows_per_page - 1) / rows_per_page);

  auto draw_row = [&](double y, const std::vector<std::string>& cells, int level, bool strong) {
    p.setFont(strong ? bold : body);
    const QFontMetricsF& m = strong ? fb : fm;
    double x = 0;
    for (size_t i = 0; i < n; ++i) {
      double left = x, w = widths[i];
      if (i == 0) {
        left += indent * level;
        w -= indent * level;
      }
      const QString text = i < cells.size() ? Q(cells[i]) : QString();
      const QRectF box(left, y, w, line_h);
      p.drawText(box, (t.columns[i].amount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                 m.elidedText(text, Qt::ElideRight, w));
      x += widths[i] + gap;
    }
  };

  for (size_t page = 0; page < pages; ++page) {
    if (page) writer.newPage();
    p.setPen(Qt::black);
    p.setFont(heading);
    p.drawText(QRectF(0, 0, page_w, fh.height()), Qt::AlignLeft, Q(t.company));
    p.drawText(QRectF(0, 0, page_w, fh.height()), Qt::AlignRight, Q("Year " + t.year));
    p.setFont(bold);
    p.drawText(QRectF(0, fh.height() * 1.2, page_w, fb.height()), Qt::AlignLeft, Q(t.title));
    double y = fh.height() * 1.2 + fb.height() * 1.6;
    std::vector<std::string> head;
    for (const Column& c : t.columns) head.push_back(c.heading);
    p.fillRect(QRectF(0, y, page_w, line_h), QColor(230, 230, 230));
    draw_row(y, head, 0, true);
    y += line_h;
    p.drawLine(QPointF(0, y), QPointF(page_w, y));
    y += line_h * 0.4;
    const size_t first = page * rows_per_page;
    for (size_t r = first; r < std::min(t.rows.size(), first + rows_per_page); ++r) {
      const Row& row = t.rows[r];
      if (r % 2) p.fillRect(QRectF(0, y, page_w, line_h), QColor(246, 246, 246));
      if (row.emphasis && r + 1 == t.rows.size()) p.drawLine(QPointF(0, y), QPointF(page_w, y));
      draw_row(y, row.cells, row.indent, row.emphasis);
      y += line_h;
    }
    p.setFont(small);
    p.drawText(QRectF(0, page_h - fm.height(), page_w, fm.height()), Qt::AlignHCenter,
               QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
  }
  if (!p.end()) throw std::runtime_error("cannot write the PDF file " + file.string());
}

}  // namespace orv::books::report
