// The names a trader's book (SyntheticCompanyOptions::trader_books) gives its parties and its
// stock items, and what each item is traded as (its tariff heading and rate, its unit, its cost),
// from the tables below, the only place they are kept.
//
// The company deals in building materials and hardware. A party is named for the state its GSTIN
// names and by its holder type: a private limited company after a place of that state and its
// line of business ("Sahyadri Polymers Pvt Ltd"), a person by first name and surname ("Ramesh
// Kulkarni"), a firm by its owners' surname and its trade ("Shetty Building Supplies", "Patel &
// Co"); customers in trades of their own, and every supplier of goods a firm or company of one
// trade, the goods of one kind of stock item ("Kadam Cable House", "Bhavnagar Cement Pvt Ltd"),
// each state's suppliers taking the trades in turn so each state has a supplier of every kind.
// Each party's name is drawn from the seed and the next free one taken, so no name comes twice,
// none holds another (a file or a bank's narration that names one names no other) and none is
// one the chart already names. Stock items are named what they are ("TMT Bar Fe 500D 12 mm"), in
// the kinds the other books number theirs by, in the same order, each under the heading, in the
// unit and at the cost that fit what it is, and filed under the stock group of its kind.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "common/text/ascii.hpp"
#include "testing/synthetic_company.hpp"
#include "testing/synthetic_parts.hpp"

namespace qx::testing {
namespace {

using namespace synthetic_parts;

using Words = std::span<const char* const>;

// What the names of a state are made of: surnames, first names, and the towns and regions its
// companies are named after. In the order of kStates.
struct StateNames {
  Words surnames, first_names, places;
};

constexpr const char* kMaharashtraSurnames[] = {
    "Deshpande", "Kulkarni", "Patil",  "Joshi",  "Gokhale", "Jadhav", "Pawar",  "Shinde",
    "Bhosale",   "Kale",     "Apte",   "Gadgil", "Karve",   "Phadke", "Chavan", "Deshmukh",
    "Kadam",     "Salunkhe", "Sawant", "Dalvi",  "Kelkar",  "Ranade", "Bapat",  "Mane"};
constexpr const char* kMaharashtraFirstNames[] = {
    "Ramesh", "Suresh", "Prakash", "Sunil",  "Anil",    "Vijay",  "Mahesh",  "Sanjay",
    "Ganesh", "Nitin",  "Sachin",  "Milind", "Ashwini", "Sunita", "Madhuri", "Vaishali"};
constexpr const char* kMaharashtraPlaces[] = {"Pune",   "Nashik",   "Kolhapur", "Sangli",
                                              "Satara", "Thane",    "Nagpur",   "Aurangabad",
                                              "Deccan", "Sahyadri", "Konkan",   "Shivneri"};

constexpr const char* kKarnatakaSurnames[] = {
    "Shetty", "Hegde",   "Rao",     "Gowda",   "Kamath", "Pai",     "Bhat",     "Nayak",
    "Shenoy", "Kini",    "Acharya", "Hebbar",  "Prabhu", "Karanth", "Shanbhag", "Ballal",
    "Adiga",  "Upadhya", "Kotian",  "Bangera", "Alva",   "Holla",   "Murthy",   "Poojary"};
constexpr const char* kKarnatakaFirstNames[] = {
    "Manjunath", "Raghavendra", "Shivakumar",    "Nagaraj",   "Prasanna",  "Girish",
    "Sudhakar",  "Venkatesh",   "Chandrashekar", "Mahantesh", "Basavaraj", "Umesh",
    "Shobha",    "Lakshmi",     "Savitha",       "Roopa"};
constexpr const char* kKarnatakaPlaces[] = {"Bengaluru", "Mysuru",   "Mangaluru",  "Hubballi",
                                            "Udupi",     "Belagavi", "Davanagere", "Shivamogga",
                                            "Tumakuru",  "Malnad",   "Karavali",   "Chamundi"};

constexpr const char* kTamilNaduSurnames[] = {
    "Subramanian", "Krishnan",  "Venkatesan", "Natarajan", "Ramasamy",    "Murugesan",
    "Pillai",      "Chettiar",  "Mudaliar",   "Iyer",      "Sundaram",    "Raman",
    "Selvaraj",    "Annamalai", "Arumugam",   "Ganesan",   "Palaniappan", "Rajendran",
    "Srinivasan",  "Thangavel", "Kandasamy",  "Jayaraman", "Periasamy",   "Velusamy"};
constexpr const char* kTamilNaduFirstNames[] = {
    "Senthil", "Karthik", "Murali", "Saravanan", "Balaji",    "Arun",    "Vignesh", "Dinesh",
    "Gopal",   "Kumaran", "Selvam", "Bhuvana",   "Meenakshi", "Kavitha", "Revathi", "Anitha"};
constexpr const char* kTamilNaduPlaces[] = {"Chennai",  "Coimbatore", "Madurai", "Salem",
                                            "Tiruppur", "Erode",      "Tiruchy", "Vellore",
                                            "Kongu",    "Cauvery",    "Pandian", "Thanjavur"};

constexpr const char* kGujaratSurnames[] = {
    "Patel", "Desai",   "Modi",    "Parikh", "Trivedi", "Bhatt", "Dave",   "Pandya",
    "Vyas",  "Chokshi", "Thakkar", "Soni",   "Vora",    "Amin",  "Doshi",  "Kothari",
    "Sheth", "Panchal", "Raval",   "Parmar", "Gajjar",  "Dalal", "Mistry", "Lakhani"};
constexpr const char* kGujaratFirstNames[] = {
    "Jignesh", "Hitesh", "Bhavesh", "Ketan",  "Nilesh", "Paresh",  "Dipak",  "Kalpesh",
    "Mitesh",  "Haresh", "Chirag",  "Jayesh", "Hetal",  "Falguni", "Bhavna", "Nayana"};
constexpr const char* kGujaratPlaces[] = {"Ahmedabad",  "Surat",    "Vadodara",  "Rajkot",
                                          "Bhavnagar",  "Jamnagar", "Anand",     "Mehsana",
                                          "Saurashtra", "Narmada",  "Sabarmati", "Kutch"};

constexpr const char* kDelhiSurnames[] = {
    "Gupta",  "Aggarwal", "Bansal", "Goel",   "Jain",   "Arora",   "Malhotra", "Khanna",
    "Kapoor", "Chopra",   "Sethi",  "Bhatia", "Mittal", "Singhal", "Garg",     "Verma",
    "Saxena", "Khurana",  "Tandon", "Ahuja",  "Bhalla", "Dhingra", "Gulati",   "Suri"};
constexpr const char* kDelhiFirstNames[] = {"Rakesh", "Pankaj", "Sandeep", "Amit", "Rajiv", "Vikas",
                                            "Deepak", "Neeraj", "Manoj",   "Alok", "Sumit", "Vinod",
                                            "Pooja",  "Ritu",   "Neha",    "Anju"};
constexpr const char* kDelhiPlaces[] = {
    "Karol Bagh",  "Chandni Chowk", "Okhla",        "Naraina", "Mayapuri", "Wazirpur",
    "Kirti Nagar", "Lajpat Nagar",  "Indraprastha", "Yamuna",  "Rajdhani", "Narela"};

constexpr StateNames kStateNames[] = {
    {kMaharashtraSurnames, kMaharashtraFirstNames, kMaharashtraPlaces},
    {kKarnatakaSurnames, kKarnatakaFirstNames, kKarnatakaPlaces},
    {kTamilNaduSurnames, kTamilNaduFirstNames, kTamilNaduPlaces},
    {kGujaratSurnames, kGujaratFirstNames, kGujaratPlaces},
    {kDelhiSurnames, kDelhiFirstNames, kDelhiPlaces},
};
static_assert(std::size(kStateNames) == std::size(kStates));

// The trades: a firm's after its owners' surname, a company's after its place; the customers
// build and sell on, the suppliers make and distribute.
constexpr const char* kCustomerFirms[] = {
    "Hardware Stores", "Building Supplies", "Hardware & Paints", "Electricals",
    "Sanitary Stores", "Constructions",     "Builders",          "& Sons",
    "Brothers",        "Enterprises",       "Paint House",       "Hardware Mart"};
constexpr const char* kCustomerCompanies[] = {
    "Constructions Pvt Ltd", "Infra Projects Pvt Ltd", "Developers Pvt Ltd", "Realty Pvt Ltd",
    "Engineering Pvt Ltd",   "Housing Pvt Ltd",        "Buildcon Pvt Ltd",   "Interiors Pvt Ltd"};

// The suppliers' trades, one for each kind of stock item (kItems' order: steel, copper wire and
// cable, plastic pipe, cement, paint), each with the words its firms and its companies are named
// by and the stock group its goods are filed under.
constexpr const char* kSteelFirms[] = {"Steel Traders", "Iron & Steel Co", "Metal Mart"};
constexpr const char* kSteelCompanies[] = {"Steel Pvt Ltd", "Ispat Pvt Ltd", "Metals Pvt Ltd"};
constexpr const char* kWireFirms[] = {"Cable House", "Wires & Cables", "Cable Agencies"};
constexpr const char* kWireCompanies[] = {"Cables Pvt Ltd", "Wires Pvt Ltd"};
constexpr const char* kPipeFirms[] = {"Pipes & Fittings", "Pipe Traders", "Polymer Agencies"};
constexpr const char* kPipeCompanies[] = {"Pipes Pvt Ltd", "Polymers Pvt Ltd", "Plastics Pvt Ltd"};
constexpr const char* kCementFirms[] = {"Cement Agencies", "Cement Depot", "Cement Traders"};
constexpr const char* kCementCompanies[] = {"Cement Pvt Ltd", "Cement Industries Pvt Ltd"};
constexpr const char* kPaintFirms[] = {"Paint Distributors", "Paint Agencies", "Colour House"};
constexpr const char* kPaintCompanies[] = {"Paints Pvt Ltd", "Coatings Pvt Ltd"};
struct Trade {
  Words firms, companies;
  const char* stock_group;
};
constexpr Trade kTrades[] = {
    {kSteelFirms, kSteelCompanies, "Steel Bars"}, {kWireFirms, kWireCompanies, "Wires & Cables"},
    {kPipeFirms, kPipeCompanies, "Pipes"},        {kCementFirms, kCementCompanies, "Cement"},
    {kPaintFirms, kPaintCompanies, "Paints"},
};

// What the chart names otherwise that a party's name must not hold or be held in: the landlord
// the rent is paid to.
constexpr const char* kOtherNames[] = {"Shah Estates"};

// The stock items, by kind (item i is of kind i % 5: steel, copper wire and cable, plastic pipe,
// cement, paint), each kind's in order, each with what its invoices carry: the heading of the GST
// tariff it falls under (the Customs Tariff's four digits) and the rate the schedule in force since
// 22 September 2025 charges on it, the unit it is traded in (bars and bare wire by weight, cement
// by the bag, insulated wire by the coil, cable by the metre, pipes by the length and paint by the
// tin, each counted in numbers) and what a trader paid a unit in 2026, from the first figure to the
// second (rupees, before GST).
//   7214: bars and rods of iron or non-alloy steel, hot-rolled (TMT and MS round bars)
//   7408: copper wire, bare (earth wire)
//   8544: insulated wire and cable (PVC-insulated FR and FRLS building wire, flexible cable)
//   3917: tubes, pipes and hoses of plastics (PVC, CPVC, SWR, conduit)
//   2523: Portland and other hydraulic cements, white cement among them (28 per cent before)
//   3208: paints based on synthetic polymers, in a non-aqueous medium (enamels, red oxide and
//         wood primer, aluminium paint)
//   3209: paints based on synthetic polymers, in an aqueous medium (emulsions, cement primer)
//   3210: other paints, distempers among them
constexpr std::size_t kPerKind = 12;
constexpr SyntheticCompany::TraderItemFacts kItems[][kPerKind] = {
    {{"TMT Bar Fe 500D 8 mm", "7214", 18, "Kgs", 60, 70},
     {"TMT Bar Fe 500D 10 mm", "7214", 18, "Kgs", 58, 67},
     {"TMT Bar Fe 500D 12 mm", "7214", 18, "Kgs", 56, 65},
     {"TMT Bar Fe 500D 16 mm", "7214", 18, "Kgs", 56, 65},
     {"TMT Bar Fe 500D 20 mm", "7214", 18, "Kgs", 56, 65},
     {"TMT Bar Fe 500D 25 mm", "7214", 18, "Kgs", 57, 66},
     {"TMT Bar Fe 500D 32 mm", "7214", 18, "Kgs", 57, 66},
     {"TMT Bar Fe 550D 10 mm", "7214", 18, "Kgs", 60, 69},
     {"TMT Bar Fe 550D 12 mm", "7214", 18, "Kgs", 59, 68},
     {"TMT Bar Fe 550D 16 mm", "7214", 18, "Kgs", 59, 68},
     {"MS Round Bar 12 mm", "7214", 18, "Kgs", 55, 63},
     {"MS Round Bar 16 mm", "7214", 18, "Kgs", 55, 63}},
    {{"FR Copper Wire 0.75 sq mm (90 m)", "8544", 18, "Coil", 950, 1250},
     {"FR Copper Wire 1 sq mm (90 m)", "8544", 18, "Coil", 1150, 1550},
     {"FR Copper Wire 1.5 sq mm (90 m)", "8544", 18, "Coil", 1500, 2200},
     {"FR Copper Wire 2.5 sq mm (90 m)", "8544", 18, "Coil", 2400, 3400},
     {"FR Copper Wire 4 sq mm (90 m)", "8544", 18, "Coil", 3800, 5200},
     {"FR Copper Wire 6 sq mm (90 m)", "8544", 18, "Coil", 5600, 7600},
     {"FRLS Copper Wire 1.5 sq mm (90 m)", "8544", 18, "Coil", 1650, 2350},
     {"FRLS Copper Wire 2.5 sq mm (90 m)", "8544", 18, "Coil", 2600, 3600},
     {"FRLS Copper Wire 4 sq mm (90 m)", "8544", 18, "Coil", 4100, 5500},
     {"Copper Earth Wire 8 SWG", "7408", 18, "Kgs", 1050, 1300},
     {"Copper Flexible Cable 3 Core 1.5 sq mm", "8544", 18, "Mtr", 60, 85},
     {"Copper Flexible Cable 3 Core 2.5 sq mm", "8544", 18, "Mtr", 95, 130}},
    {{"PVC Pipe 1 inch 6 kgf (6 m)", "3917", 18, "Nos", 220, 320},
     {"PVC Pipe 1.5 inch 6 kgf (6 m)", "3917", 18, "Nos", 380, 520},
     {"PVC Pipe 2 inch 6 kgf (6 m)", "3917", 18, "Nos", 520, 700},
     {"PVC Pipe 3 inch 6 kgf (6 m)", "3917", 18, "Nos", 800, 1100},
     {"PVC Pipe 4 inch 6 kgf (6 m)", "3917", 18, "Nos", 1100, 1450},
     {"PVC Pipe 6 inch 6 kgf (6 m)", "3917", 18, "Nos", 2300, 3000},
     {"CPVC Pipe 1/2 inch SDR 11 (3 m)", "3917", 18, "Nos", 230, 300},
     {"CPVC Pipe 3/4 inch SDR 11 (3 m)", "3917", 18, "Nos", 350, 450},
     {"CPVC Pipe 1 inch SDR 11 (3 m)", "3917", 18, "Nos", 550, 720},
     {"SWR Pipe 3 inch (3 m)", "3917", 18, "Nos", 550, 720},
     {"SWR Pipe 4 inch (3 m)", "3917", 18, "Nos", 750, 950},
     {"PVC Conduit Pipe 25 mm (3 m)", "3917", 18, "Nos", 70, 100}},
    {{"OPC Cement 53 Grade (50 kg)", "2523", 18, "Bag", 360, 420},
     {"OPC Cement 43 Grade (50 kg)", "2523", 18, "Bag", 340, 400},
     {"PPC Cement (50 kg)", "2523", 18, "Bag", 330, 390},
     {"PSC Cement (50 kg)", "2523", 18, "Bag", 320, 380},
     {"Composite Cement (50 kg)", "2523", 18, "Bag", 330, 390},
     {"Rapid Hardening Cement (50 kg)", "2523", 18, "Bag", 420, 500},
     {"Sulphate Resisting Cement (50 kg)", "2523", 18, "Bag", 430, 520},
     {"Masonry Cement (50 kg)", "2523", 18, "Bag", 260, 320},
     {"Low Heat Cement (50 kg)", "2523", 18, "Bag", 420, 500},
     {"White Cement (1 kg)", "2523", 18, "Nos", 35, 50},
     {"White Cement (5 kg)", "2523", 18, "Bag", 170, 230},
     {"White Cement (25 kg)", "2523", 18, "Bag", 800, 1000}},
    {{"Interior Emulsion White (20 L)", "3209", 18, "Nos", 3200, 5500},
     {"Interior Emulsion White (10 L)", "3209", 18, "Nos", 1700, 2900},
     {"Exterior Emulsion White (20 L)", "3209", 18, "Nos", 4500, 6800},
     {"Exterior Emulsion White (10 L)", "3209", 18, "Nos", 2400, 3600},
     {"Synthetic Enamel White (4 L)", "3208", 18, "Nos", 1100, 1500},
     {"Synthetic Enamel Black (1 L)", "3208", 18, "Nos", 260, 360},
     {"Synthetic Enamel Signal Red (1 L)", "3208", 18, "Nos", 300, 400},
     {"Red Oxide Metal Primer (4 L)", "3208", 18, "Nos", 600, 850},
     {"Cement Primer (20 L)", "3209", 18, "Nos", 2200, 3200},
     {"Wood Primer (1 L)", "3208", 18, "Nos", 200, 280},
     {"Acrylic Distemper White (10 L)", "3210", 18, "Nos", 700, 1000},
     {"Aluminium Paint (1 L)", "3208", 18, "Nos", 350, 480}},
};

static_assert(std::size(kTrades) == std::size(kItems));

// Form: the two tables a name of one form is drawn from (every pair of a word of each, the
// second's running fastest) and whether it is a person's.
struct Form {
  Words first, second;
  bool person;  // first name and surname; else the first table's word and the second's
};

std::string name_of(const Form& f, std::size_t k) {
  const std::size_t a = k / f.second.size() % f.first.size(), b = k % f.second.size();
  return std::string(f.first[a]) + " " + f.second[b];
}

}  // namespace

void SyntheticCompany::name_trader_parties() {
  const std::size_t n = options_.ledgers;
  trader_parties_.assign(n, {});
  // Names taken, in lower case (Tally's names are one name whatever their case).
  std::vector<std::string> taken;
  for (const char* other : kOtherNames) taken.push_back(text::ascii_lower(other));
  std::vector<std::size_t> to_name;
  for (std::size_t i = 0; i < n; ++i) {
    const bool party = (i % 5 < 3 || old_customer(i)) && !capital_ledger(i) && !duty_of(i);
    if (auto named = trader_ledger(i)) {
      // The chart's own names are taken (the numbered names of the other kinds hold nothing a
      // party's could); a party the chart names (a professional, whose PAN the chart gives) is
      // a firm by its name's first letter.
      taken.push_back(text::ascii_lower(named->first));
      if (party) trader_parties_[i] = {.name = {}, .holder = 'F', .initial = named->first[0]};
    } else if (party) {
      to_name.push_back(i);
    }
  }
  auto clashes = [&taken](const std::string& name) {
    const std::string low = text::ascii_lower(name);
    return std::ranges::any_of(taken, [&low](const std::string& t) {
      return low.find(t) != std::string::npos || t.find(low) != std::string::npos;
    });
  };
  // The suppliers of goods of each state, in the ledgers' order, take the trades in turn (from
  // one of their own for each state), so every state has suppliers of every kind of goods.
  std::vector<std::size_t> in_state(std::size(kStates), 0);
  trader_suppliers_.assign(std::size(kStates) * std::size(kTrades), {});
  for (const std::size_t i : to_name) {
    const std::size_t state = state_of(i);
    const StateNames& in = kStateNames[state];
    const bool customer = i % 5 != 2;
    const std::size_t trade =
        customer ? std::size_t{0} : (in_state[state]++ + state) % std::size(kTrades);
    // The holder type: a customer trading as "& Sons" of the other books' names (i % 7 == 0) a
    // firm, the others half companies, the rest persons and firms; a supplier half companies,
    // half firms, each of its trade.
    const std::uint64_t h = mix(options_.seed * 4447 + i);
    const bool sons = i % 5 < 2 && i % 7 == 0;
    const char holder = sons ? 'F' : (customer ? "CCPF" : "CCFF")[(h >> 40) % 4];
    const Form form =
        holder == 'C' ? Form{in.places,
                             customer ? Words(kCustomerCompanies) : kTrades[trade].companies, false}
        : holder == 'P'
            ? Form{in.first_names, in.surnames, true}
            : Form{in.surnames, customer ? Words(kCustomerFirms) : kTrades[trade].firms, false};
    const std::size_t space = form.first.size() * form.second.size();
    const std::size_t start = mix(options_.seed * 7121 + i) % space;
    TraderParty& p = trader_parties_[i];
    for (std::size_t step = 0; step < space && p.name.empty(); ++step) {
      std::string name = name_of(form, start + step);
      if (!clashes(name)) p.name = std::move(name);
    }
    if (p.name.empty()) {  // every name of its form taken (a book many times the demo's size)
      char buf[64];
      std::snprintf(buf, sizeof buf, customer ? "Customer %06zu" : "Supplier %06zu", i);
      p.name = buf;
    }
    taken.push_back(text::ascii_lower(p.name));
    p.holder = holder;
    // A PAN's fifth letter: a person's surname's first, else the name's.
    const std::size_t space_at = p.name.find(' ');
    p.initial = form.person && space_at != std::string::npos ? p.name[space_at + 1] : p.name[0];
    if (old_dues(i)) p.name += " (Old Dues)";
    if (!customer) {
      p.trade = trade;
      trader_suppliers_[state * std::size(kTrades) + trade].push_back(i);
    }
  }
}

std::size_t SyntheticCompany::trader_item_kind(std::size_t i) { return i % std::size(kItems); }

std::size_t SyntheticCompany::trader_kinds() { return std::size(kItems); }

const char* SyntheticCompany::trader_stock_group(std::size_t kind) {
  return kTrades[kind % std::size(kTrades)].stock_group;
}

std::string SyntheticCompany::trader_item_name(std::size_t i) const {
  const std::size_t kind = trader_item_kind(i), nth = i / std::size(kItems);
  return nth < kPerKind ? kItems[kind][nth].name : std::string();
}

const SyntheticCompany::TraderItemFacts& SyntheticCompany::trader_item_facts(std::size_t i) {
  // An item past the table (a book larger than the demo's) is its kind's like the one it follows.
  const std::size_t kind = i % std::size(kItems), nth = i / std::size(kItems);
  return kItems[kind][nth % kPerKind];
}

}  // namespace qx::testing
